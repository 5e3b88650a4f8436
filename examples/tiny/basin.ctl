# Tiny control file: shows start-up until the application is built.
[output_interval]
24    log output interval in hours
