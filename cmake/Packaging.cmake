# The Debian package of the installation: cpack -G DEB in the build folder.
# The libraries the programs link become dependencies through dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME airvane)
set(CPACK_PACKAGE_VENDOR "Tenvik")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Airvane companions: music library, track tool and playlist generator")
set(CPACK_PACKAGE_DESCRIPTION
    "Companion programs of the Airvane radio automation suite: Base keeps the station's music library, Cuebench edits one track's tags and cue points, Listwright builds playlists by rules, also unattended.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Airvane maintainers <airvane@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own dialogs in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
