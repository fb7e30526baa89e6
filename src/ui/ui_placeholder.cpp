// Filled in by the result-list work.
