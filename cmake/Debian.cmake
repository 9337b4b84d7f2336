# Debian packages (CPack's DEB generator), one per component.
