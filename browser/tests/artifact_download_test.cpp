// Filled in with the download tests.
