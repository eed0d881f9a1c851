// Keeps every runtime library non-empty while its sources are being written.
