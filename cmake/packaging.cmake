# Packages, made by CPack from what the build installs: on Linux a .deb
# (tavrel_<version>-<revision>_<arch>.deb, its dependencies found by
# dpkg-shlibdeps), for
# the cross-built Tavrel.exe a zip (Tavrel-<version>-win64.zip). The version is
# the project's.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tavrel)
set(CPACK_PACKAGE_CONTACT "Tavrel developers <tavrel-dev@tavrel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "removes the UTF-8 byte-order mark from files")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME Tavrel)
  set(CPACK_PACKAGE_FILE_NAME Tavrel-${PROJECT_VERSION}-win64)
  # Tavrel.exe and its read-me at the top of the zip.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_STRIP_FILES ON)  # no debug symbols in the package (Tavrel.exe is linked stripped)
  set(CPACK_PACKAGE_NAME tavrel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${TAVREL_DEB_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The GNOME Files menu entry runs only where nautilus-python is installed.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3-nautilus)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Drop files and folders on Tavrel's window, give them on its command line,
paste them, or use its entry in the file manager's menu (KDE, GNOME Files,
Nemo, Caja): every file that begins with the UTF-8 byte-order mark
(EF BB BF), also below dropped folders, is rewritten without it, and every
other file is left exactly as it was.")
endif()
include(CPack)
