# The operator's settings that the dorvan package installs as /etc/dorvan/ZUL_Dorvan.ini, from
# cache options, so an operator builds the packages for their own users with one command.
# Sets DORVAN_OPERATOR_SETTINGS to the written file.
set(DORVAN_UPDATE_HOST "" CACHE STRING "Update FTP server host (empty: the membership server's host)")
set(DORVAN_UPDATE_PORT 16021 CACHE STRING "Update FTP server port")
set(DORVAN_UPDATE_USER "OKS_ZL" CACHE STRING "Update FTP account")
set(DORVAN_UPDATE_PASSWORD "8647" CACHE STRING "Update FTP account's password")
set(DORVAN_UPDATE_PUBLIC_KEY "" CACHE STRING
    "minisign public key line (RW...) that releases are signed with; empty: every update is refused")
option(DORVAN_SERVER_TLS "Encrypt the link to the membership server (TLS)" OFF)
set(DORVAN_SERVER_TLS_PIN "" CACHE STRING
    "base64 SHA-256 of the membership server's public key, for a self-signed server; empty: the system's trust store and the host name decide")

# A value is one line of an INI file: a line break would smuggle in keys of its own.
foreach(option DORVAN_DEFAULT_SERVER_HOST DORVAN_UPDATE_HOST DORVAN_UPDATE_USER
               DORVAN_UPDATE_PASSWORD)
  if(${option} MATCHES "[\r\n]")
    message(FATAL_ERROR "${option} must be one line")
  endif()
endforeach()
if(NOT DORVAN_UPDATE_PORT MATCHES "^[0-9]+$" OR DORVAN_UPDATE_PORT LESS 1
   OR DORVAN_UPDATE_PORT GREATER 65535)
  message(FATAL_ERROR "DORVAN_UPDATE_PORT must be a port number, not '${DORVAN_UPDATE_PORT}'")
endif()
# minisign's public key line: "RW" and the rest of 42 bytes in base64.
if(NOT DORVAN_UPDATE_PUBLIC_KEY STREQUAL ""
   AND NOT DORVAN_UPDATE_PUBLIC_KEY MATCHES "^RW[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "DORVAN_UPDATE_PUBLIC_KEY must be the RW... line of a minisign public key")
endif()

# What "openssl pkey -pubout -outform DER | openssl dgst -sha256 -binary | base64" prints.
if(NOT DORVAN_SERVER_TLS_PIN STREQUAL "" AND NOT DORVAN_SERVER_TLS_PIN MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "DORVAN_SERVER_TLS_PIN must be the base64 SHA-256 of the server's public key")
endif()
if(NOT DORVAN_SERVER_TLS_PIN STREQUAL "" AND NOT DORVAN_SERVER_TLS)
  message(FATAL_ERROR "DORVAN_SERVER_TLS_PIN needs DORVAN_SERVER_TLS=ON")
endif()

# CR LF, as the profile functions write it; a key left empty is left out, so the launcher's own
# default applies.
set(ini "[SERVER]\r\nSERVER=${DORVAN_DEFAULT_SERVER_HOST}\r\n")
if(DORVAN_SERVER_TLS)
  string(APPEND ini "TLS=1\r\n")
  if(NOT DORVAN_SERVER_TLS_PIN STREQUAL "")
    string(APPEND ini "TLSPin=${DORVAN_SERVER_TLS_PIN}\r\n")
  endif()
endif()
string(APPEND ini "[FTP]\r\n")
if(NOT DORVAN_UPDATE_HOST STREQUAL "")
  string(APPEND ini "Host=${DORVAN_UPDATE_HOST}\r\n")
endif()
string(APPEND ini "Port=${DORVAN_UPDATE_PORT}\r\n")
if(NOT DORVAN_UPDATE_USER STREQUAL "")
  string(APPEND ini "User=${DORVAN_UPDATE_USER}\r\n")
endif()
if(NOT DORVAN_UPDATE_PASSWORD STREQUAL "")
  string(APPEND ini "Password=${DORVAN_UPDATE_PASSWORD}\r\n")
endif()
if(NOT DORVAN_UPDATE_PUBLIC_KEY STREQUAL "")
  string(APPEND ini "[Update]\r\nPublicKey=${DORVAN_UPDATE_PUBLIC_KEY}\r\n")
endif()
set(DORVAN_OPERATOR_SETTINGS ${CMAKE_CURRENT_BINARY_DIR}/ZUL_Dorvan.ini)
file(WRITE ${DORVAN_OPERATOR_SETTINGS} "${ini}")
