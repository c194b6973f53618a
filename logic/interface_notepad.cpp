// Filled in by the token operations.
