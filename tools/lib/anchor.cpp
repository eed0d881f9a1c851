// Keeps the tools library non-empty while its sources are being written.
