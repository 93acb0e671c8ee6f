// Keeps the command-line library non-empty while it has no other sources.
