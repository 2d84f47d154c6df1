# The Debian package, built by scripts/package with CPack's DEB generator. Its dependencies are
# the runtime libraries the programs link against, found by dpkg-shlibdeps, and the GStreamer
# elements the capture driver builds its pipeline from, which no link names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qamo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Qamo developers <qamo@example.org>" CACHE STRING
    "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a camera's pictures on an FTP server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Qamo shows a camera's live video, stamps a caption under the picture and\n\
stores each frame as a JPEG on an FTP server under one fixed name, through a\n\
temporary name and a rename, so that a web page never shows half a picture.\n\
qamo-broadcast does the same without a window and runs as a systemd service\n\
(qamo-broadcast@NAME).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
