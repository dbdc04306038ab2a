# Libraries of the engine, all from Debian's packages.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Threads REQUIRED)

if(MIRN_STATIC_DEPS)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(saved_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(OpenSSL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_library(MIRN_PCRE2_LIBRARY NAMES pcre2-8 REQUIRED)
find_library(MIRN_ARGON2_LIBRARY NAMES argon2 REQUIRED)
find_library(MIRN_EXPAT_LIBRARY NAMES expat REQUIRED)
if(MIRN_STATIC_DEPS)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${saved_suffixes})
  # Static ICU and OpenSSL need the loader library and threads.
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data ${CMAKE_DL_LIBS} Threads::Threads)
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS} Threads::Threads)
endif()

add_library(PkgConfig::PCRE2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::PCRE2 PROPERTIES INTERFACE_LINK_LIBRARIES ${MIRN_PCRE2_LIBRARY})
add_library(PkgConfig::ARGON2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::ARGON2 PROPERTIES INTERFACE_LINK_LIBRARIES "${MIRN_ARGON2_LIBRARY};Threads::Threads")

# libmagic (the intake gate's content types) and libarchive (the tar payload
# of concierge bundles) are linked only into the modules that the engine
# opens at first use (lib/mirn/mirn-magic.so, mirn-tar.so): together they load
# a dozen libraries. Shared: their static forms drag in every decompressor.
find_library(MIRN_MAGIC_LIBRARY NAMES magic REQUIRED)
add_library(PkgConfig::LIBMAGIC INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBMAGIC PROPERTIES INTERFACE_LINK_LIBRARIES ${MIRN_MAGIC_LIBRARY})

find_library(MIRN_ARCHIVE_LIBRARY NAMES archive REQUIRED)
add_library(PkgConfig::LIBARCHIVE INTERFACE IMPORTED)
set_target_properties(PkgConfig::LIBARCHIVE PROPERTIES INTERFACE_LINK_LIBRARIES ${MIRN_ARCHIVE_LIBRARY})

add_library(PkgConfig::EXPAT INTERFACE IMPORTED)
set_target_properties(PkgConfig::EXPAT PROPERTIES INTERFACE_LINK_LIBRARIES ${MIRN_EXPAT_LIBRARY})

# The image and PDF libraries are linked only into the modules that the
# engine opens at first use (lib/mirn/mirn-image.so, mirn-pdf.so).
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
# Tests read the prepared PNG files' chunks.
find_package(ZLIB REQUIRED)
