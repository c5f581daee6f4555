# `cpack -G DEB` in a build folder: a Debian package of what `cmake --install` puts in place
# (the two programs, the icon, the applications-menu entry, the manual pages, the systemd
# units, the AppStream metadata, the copyright file and changelog), installed under /usr.
#
#   cmake --preset default && cmake --build --preset default
#   cd build/default && cpack -G DEB          # -> zodaraziz_<version>_<arch>.deb
#
# The package depends on the shared libraries the programs link, as dpkg-shlibdeps finds
# them (Qt 6, libcurl), and recommends what the desktop program uses when it is there:
# Tahoma-metric fonts and Qt's Wayland plugin. Checked with lintian by the package test.
set(CPACK_PACKAGE_NAME "zodaraziz")
set(CPACK_PACKAGE_VENDOR "${ZR_DEVELOPER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps firewall blocklists up to date")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ZR_DEVELOPER_NAME} <${ZR_DONATION_ACCOUNT}>")
set(CPACK_PACKAGE_HOMEPAGE_URL "${ZR_DEVELOPER_WEBSITE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows are laid out for Tahoma, which fonts-wine carries (the program loads it from
# Wine's folder itself); qt6-wayland lets the program run as a native Wayland client.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-wayland")
# Lines of at most 80 columns, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Zu Rodidaziz Uzovavu lives in the notification area and keeps a local set of
firewall blocklist files up to date from an update server. A download replaces
the old file only when it is whole, so the firewall never reads a torn list.
.
The package comes with zodaraziz-cli, the same update check and status on the
command line, and a systemd timer (not enabled) that runs the check on servers.")

include(CPack)
