# Tests of the Debian packages.
