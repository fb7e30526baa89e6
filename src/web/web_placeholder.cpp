// Filled in by the web access work.
