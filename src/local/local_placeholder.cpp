// Filled in by the local database work.
