# Debian packages from the install rules, built by scripts/package.sh
# (cpack -G DEB in the `package` build):
#
#   kelvo-cipher   kelvo_cipher, its libraries App and card_wire (a private
#                  folder),
#                  the command-line tool kelvo, its manual page, the desktop
#                  entry, icons and AppStream metadata, the encrypted-file
#                  type, and the actions of Dolphin, Nemo and Files
#   kelvo-vtoken   kelvo_vtoken and its manual page, for trying the
#                  application without a hardware token
#
# Only these two install components are packaged: tests, benchmarks, static
# libraries and headers have no install rules. Library dependencies come from
# the binaries (dpkg-shlibdeps); pcscd and vsmartcard-vpcd are named here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kelvo-cipher")
set(CPACK_PACKAGE_VENDOR "Kelvo Cipher")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# KELVO_PROJECT_DOMAIN: the project's domain (cmake/KelvoAppId.cmake).
set(CPACK_PACKAGE_CONTACT "Kelvo Cipher maintainers <maintainers@${KELVO_PROJECT_DOMAIN}>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kelvo-cipher kelvo-vtoken)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KELVO_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")

# Library dependencies from the programs and libraries. dpkg-shlibdeps finds
# card_wire and App in the package's own folders (the private folders below).
# Both are private to the package, so it declares no shlibs and needs no
# ldconfig: cpack adds ldconfig scripts only for the public library folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  "${CMAKE_BINARY_DIR}/logic" "${CMAKE_BINARY_DIR}/app")

set(CPACK_DEBIAN_KELVO-CIPHER_PACKAGE_NAME "kelvo-cipher")
set(CPACK_DEBIAN_KELVO-CIPHER_PACKAGE_SECTION "utils")
# The token is reached through the PC/SC service.
set(CPACK_DEBIAN_KELVO-CIPHER_PACKAGE_DEPENDS "pcscd")
# Qt's own Russian texts (standard dialogs and buttons).
set(CPACK_DEBIAN_KELVO-CIPHER_PACKAGE_RECOMMENDS "qt6-translations-l10n")
# The Files (Nautilus) menu entries are an extension for nautilus-python.
set(CPACK_DEBIAN_KELVO-CIPHER_PACKAGE_SUGGESTS "kelvo-vtoken, python3-nautilus")
set(CPACK_COMPONENT_KELVO-CIPHER_DESCRIPTION
"encryption with the Kelvo hardware crypto token
Kelvo Cipher enciphers messages and files with the keys held on a Kelvo
crypto token attached through PC/SC: for oneself, point to point or within
a group of tokens. It also manages the token's groups, PIN, PUK and
passwords, keeps an encrypted notepad on it and duplicates tokens.
.
This package holds the desktop application kelvo_cipher (Qt 6, Russian user
interface), the command-line tool kelvo with its manual page, and the
library card_wire both of them use. Files of the encrypted type open in the
application, and the file managers Dolphin, Nemo and Files offer to encrypt
and decrypt with it.")

set(CPACK_DEBIAN_KELVO-VTOKEN_PACKAGE_NAME "kelvo-vtoken")
set(CPACK_DEBIAN_KELVO-VTOKEN_PACKAGE_SECTION "utils")
# A virtual token is a card in a vpcd reader of pcscd.
set(CPACK_DEBIAN_KELVO-VTOKEN_PACKAGE_DEPENDS "pcscd, vsmartcard-vpcd")
set(CPACK_COMPONENT_KELVO-VTOKEN_DESCRIPTION
"virtual Kelvo token for trying Kelvo Cipher without hardware
kelvo_vtoken makes virtual Kelvo tokens (state files with demo secrets by
default) and serves them to pcscd as cards in the readers of the vsmartcard
vpcd driver, so that Kelvo Cipher and kelvo can be tried, and tested,
without a hardware token. Not for protecting real data: the token's keys and
secrets are in an ordinary file.")

# The documents Debian wants in every package's /usr/share/doc/<package>/:
# the copyright file (machine-readable) and the changelog, compressed as
# Debian compresses it (gzip -9n: no name or time stamp, so the package
# builds the same twice). Both packages come from this one source tree and
# share the two files. The changelog is kept by hand in packaging/; a
# version without its entry stops configuration, as the metainfo's release
# does.
if(NOT DEFINED KELVO_PROJECT_LICENSE)
  set(KELVO_PROJECT_LICENSE "LicenseRef-proprietary")
endif()
set(KELVO_MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog.in" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^kelvo-cipher \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR
    "packaging/changelog.in begins '${changelog_head}', not with version ${PROJECT_VERSION}: add its entry")
endif()
set(package_doc "${CMAKE_BINARY_DIR}/package-doc")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${package_doc}/copyright" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${package_doc}/changelog" @ONLY)
find_program(KELVO_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT "${package_doc}/changelog.gz"
  COMMAND "${KELVO_GZIP}" -9nkf "${package_doc}/changelog"
  DEPENDS "${package_doc}/changelog"
  COMMENT "Compressing the package changelog"
  VERBATIM)
# kelvo_cipher's manual pages are written by hand: the program's options are
# few and its help needs no display, but the pages say more than the help.
# English in man1 (what `man kelvo_cipher` shows by default), Russian in
# ru/man1 (what it shows in a Russian session).
set(kelvo_cipher_pages)
foreach(variant IN ITEMS "kelvo_cipher.1.in|man|man1" "kelvo_cipher.ru.1.in|man/ru|ru/man1")
  string(REPLACE "|" ";" variant "${variant}")
  list(GET variant 0 source)
  list(GET variant 1 folder)
  list(GET variant 2 install_folder)
  set(page "${CMAKE_BINARY_DIR}/${folder}/kelvo_cipher.1")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/${source}" "${page}" @ONLY)
  add_custom_command(
    OUTPUT "${page}.gz"
    COMMAND "${KELVO_GZIP}" -9nkf "${page}"
    DEPENDS "${page}"
    COMMENT "Compressing the manual page ${folder}/kelvo_cipher.1"
    VERBATIM)
  list(APPEND kelvo_cipher_pages "${page}.gz")
  install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/${install_folder}"
    COMPONENT kelvo-cipher)
endforeach()
add_custom_target(kelvo_package_docs ALL
  DEPENDS "${package_doc}/changelog.gz" ${kelvo_cipher_pages})
# Lintian's notes that are wrong for this package, each with its reason.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/kelvo-cipher.lintian-overrides"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME kelvo-cipher
  COMPONENT kelvo-cipher)
foreach(component IN ITEMS kelvo-cipher kelvo-vtoken)
  install(FILES "${package_doc}/copyright" "${package_doc}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${component}" COMPONENT ${component})
endforeach()

include(CPack)
