# The application's reverse-DNS identifier, KELVO_APP_ID, made from the
# project's domain: the desktop entry, icon and AppStream metainfo are named
# after it (packaging/), and kelvo_cipher gives it to the desktop as the name
# of its desktop entry, so that its windows are matched to the entry. Also
# KELVO_HOMEPAGE, the home page the package and the metainfo name.
set(KELVO_PROJECT_DOMAIN "kelvo.example" CACHE STRING
  "The project's own internet domain; the application identifier is its reverse followed by .cipher")
# The identifier: the domain's labels reversed, then "cipher". AppStream
# advises against hyphens in it, so they become underscores.
string(TOLOWER "${KELVO_PROJECT_DOMAIN}" domain)
string(REPLACE "-" "_" domain "${domain}")
if(NOT domain MATCHES "^[a-z_][a-z0-9_]*(\\.[a-z_][a-z0-9_]*)+$")
  message(FATAL_ERROR
    "KELVO_PROJECT_DOMAIN='${KELVO_PROJECT_DOMAIN}' is no domain name such as kelvo.example: "
    "labels of letters, digits and hyphens joined by dots, none starting with a digit")
endif()
string(REPLACE "." ";" labels "${domain}")
list(REVERSE labels)
list(JOIN labels "." reversed_domain)
set(KELVO_APP_ID "${reversed_domain}.cipher")

set(KELVO_HOMEPAGE_URL "" CACHE STRING
  "The project's home page (http or https); empty: https://<KELVO_PROJECT_DOMAIN>/")
if(KELVO_HOMEPAGE_URL STREQUAL "")
  set(KELVO_HOMEPAGE "https://${KELVO_PROJECT_DOMAIN}/")
else()
  set(KELVO_HOMEPAGE "${KELVO_HOMEPAGE_URL}")
endif()
