// Filled in with the operations of a later change.
