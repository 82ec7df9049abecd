// Shared by the SDL backend's services.
#pragma once

// Ends SDL once no service of the backend uses a subsystem any more.
void PlatformSdlQuitIfUnused();
