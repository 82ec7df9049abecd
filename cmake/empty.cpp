// Keeps libraries that may have no sources of their own buildable.
