# The Debian package: cpack -G DEB (scripts/package.sh) makes melvaro_1.2.0.0-1_amd64.deb.
set(CPACK_PACKAGE_NAME melvaro)
set(CPACK_PACKAGE_VENDOR "The Melvaro developers")
set(CPACK_PACKAGE_VERSION ${MELVARO_VERSION_TEXT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find audio CDs in the FreeDB database")
# Lines of the package's long description, as the package manager shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Melvaro finds audio CDs in the FreeDB CD database, online over HTTP (directly"
  "or through a proxy) or offline in a local copy of the database, through an"
  "index of its own. It shows a disc's category, disc ID, year, length and"
  "tracks, and saves discs as XMCD files or CUE sheets, one at a time or many"
  "at once."
  ""
  "The package also holds melvaro-cli, which runs the same searches, record"
  "reads and index builds from the command line.")
set(CPACK_PACKAGE_CONTACT "Melvaro developers <melvaro@example.org>")
set(CPACK_STRIP_FILES ON)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Melvaro developers <melvaro@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://melvaro.example.org")
# The run-time libraries as dpkg-shlibdeps finds them from the programs' linking, after the four
# the programs load only when first needed (for online work, dump imports, the stored proxy
# password and the CD drive), which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libarchive13, libsodium23, libdiscid0")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open opens the record text, the help, web addresses and mail links in the user's programs;
# without it Melvaro says which file or address it could not open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

include(CPack)
