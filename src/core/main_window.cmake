# Sources of the main window, its state and its search worker; added to app_lib.
