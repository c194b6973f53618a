# Debian packages from the install rules, built by scripts/package.sh
# (cpack -G DEB in the `package` build):
#
#   kelvo-cipher   kelvo_cipher, its library App (private folder), card_wire,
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
# card_wire and App in the package's own folders (the private folders below);
# kelvo-cipher gets a shlibs file for card_wire.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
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
interface), the command-line tool kelvo with its manual page, and the shared
library card_wire both of them use.")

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

include(CPack)
