// Inside the argument decoder: the graphics commands' part.
#pragma once

// Installs the graphics commands' decoder and binds their handlers.
void CmdArgsLayerBind();
