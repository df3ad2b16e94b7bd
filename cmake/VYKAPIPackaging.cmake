# The programs' installed files and the Debian packages. scripts/package configures a build
# with the prefix /usr and runs CPack's DEB generator over these components:
#   vykd               the daemon and its commands, vyk, the configuration in /etc/vykd, the
#                      systemd unit, the logrotate snippet, the maintainer scripts
#   ratings-transfer   the utility, its bitmaps in /usr/share/ratings-transfer, the desktop
#                      entry and the icon in the hicolor theme
#   libvykapi1, libvykapi-dev, libvykapi-sdl1, libvykapi-sdl-dev   (cmake/VYKAPIInstall.cmake)
# Under the prefix /usr the system's own folders are absolute (/etc, systemd's unit folder);
# under any other prefix (a trial install into a scratch folder) they stay below it.
if(WIN32)
  return()
endif()
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc_dir /etc)
  set(unit_dir /lib/systemd/system)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_get_variable(systemd_unit_dir systemd systemdsystemunitdir)
    if(systemd_unit_dir)
      set(unit_dir ${systemd_unit_dir})
    endif()
  endif()
else()
  set(etc_dir ${CMAKE_INSTALL_SYSCONFDIR})
  set(unit_dir ${CMAKE_INSTALL_LIBDIR}/systemd/system)
endif()

option(VYKAPI_PACKAGING "The build of the Debian packages: every packaged file must be made" OFF)
set(VYKAPI_PACKAGE_MAINTAINER "VYKAPI maintainers <maintainers@users.noreply.c-seed-7eda9684.example>"
    CACHE STRING "Maintainer field of the Debian packages")
set(VYKAPI_PACKAGE_OUTPUT_DIR ${PROJECT_SOURCE_DIR}/build/packages
    CACHE PATH "Where CPack writes the .deb files")

# A file made at configure time and compressed as Debian wants it (gzip -9n: no name, no
# time stamp, so the packages are reproducible).
function(vykapi_gzipped_file source output)
  configure_file(${source} ${output} @ONLY)
  execute_process(COMMAND gzip -9nf ${output} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip of ${output} failed")
  endif()
endfunction()
set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
set(made_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)

set(components libvykapi1 libvykapi-dev)
if(TARGET vykapi_sdl)
  list(APPEND components libvykapi-sdl1 libvykapi-sdl-dev)
endif()

if(TARGET vykd)
  list(APPEND components vykd)
  install(FILES ${packaging_dir}/vykd/vykd.conf DESTINATION ${etc_dir}/vykd COMPONENT vykd)
  install(FILES ${packaging_dir}/vykd/vykd.logrotate DESTINATION ${etc_dir}/logrotate.d
          RENAME vykd COMPONENT vykd)
  install(FILES ${packaging_dir}/vykd/vykd.service DESTINATION ${unit_dir} COMPONENT vykd)
  install(FILES ${PROJECT_SOURCE_DIR}/servers/vykd.example.conf ${PROJECT_SOURCE_DIR}/README.md
          DESTINATION ${doc_dir}/vykd COMPONENT vykd)
  foreach(program vykd vyk)
    vykapi_gzipped_file(${packaging_dir}/man/${program}.1 ${made_dir}/${program}.1)
    install(FILES ${made_dir}/${program}.1.gz DESTINATION ${man_dir} COMPONENT vykd)
  endforeach()
endif()

if(TARGET ratings-transfer)
  list(APPEND components ratings-transfer)
  install(FILES ${packaging_dir}/ratings-transfer/ratings-transfer.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ratings-transfer)
  vykapi_gzipped_file(${packaging_dir}/man/ratings-transfer.1 ${made_dir}/ratings-transfer.1)
  install(FILES ${made_dir}/ratings-transfer.1.gz DESTINATION ${man_dir} COMPONENT ratings-transfer)
  # The icon theme wants PNG: the window icon's file, converted by ImageMagick.
  find_program(VYKAPI_CONVERT NAMES convert-im6.q16 convert)
  if(VYKAPI_CONVERT)
    set(icon_png ${CMAKE_CURRENT_BINARY_DIR}/app/ratings-transfer.png)
    add_custom_command(OUTPUT ${icon_png}
      COMMAND ${VYKAPI_CONVERT} "${CMAKE_CURRENT_BINARY_DIR}/app/qt7700.ico[0]" -strip PNG32:${icon_png}
      DEPENDS vykapp_data ${CMAKE_CURRENT_BINARY_DIR}/app/qt7700.ico
      COMMENT "Making the utility's icon for the icon theme")
    add_custom_target(vykapp_icon_png ALL DEPENDS ${icon_png})
    install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
            COMPONENT ratings-transfer)
  elseif(VYKAPI_PACKAGING)
    message(FATAL_ERROR "ImageMagick's convert is missing: the utility's icon cannot be made")
  endif()
elseif(VYKAPI_PACKAGING)
  message(FATAL_ERROR "The utility is not built (SDL2, SDL2_ttf or fontconfig missing): it cannot be packaged")
endif()

# Debian's version: the project's, revision 1.
set(CPACK_PACKAGE_CONTACT "${VYKAPI_PACKAGE_MAINTAINER}")
set(VYKAPI_DEBIAN_VERSION ${PROJECT_VERSION}-1)
vykapi_gzipped_file(${packaging_dir}/changelog.in ${made_dir}/changelog.Debian)
foreach(component ${components})
  install(FILES ${packaging_dir}/copyright ${made_dir}/changelog.Debian.gz
          DESTINATION ${doc_dir}/${component} COMPONENT ${component})
endforeach()

# CPack's DEB generator: one package per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vykapi)
set(CPACK_PACKAGE_VENDOR "the VYKAPI developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VYKAPIStripStaged.cmake)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The shared libraries' packages get a shlibs file (a C++ library: the exact version) and
# the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/cpack)
set(CPACK_SYSTEM_NAME Linux)
set(CPACK_PACKAGE_FILE_NAME vykapi-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
# The SDL platform's library links libvykapi.so.1 of the package beside it, which
# dpkg-shlibdeps finds in that package's staging folder (its dependency is declared below).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_CURRENT_BINARY_DIR}/cpack/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_FILE_NAME}/libvykapi1/${CMAKE_INSTALL_FULL_LIBDIR})
set(CPACK_OUTPUT_FILE_PREFIX ${VYKAPI_PACKAGE_OUTPUT_DIR})

set(CPACK_DEBIAN_VYKD_PACKAGE_NAME vykd)
set(CPACK_DEBIAN_VYKD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_VYKD_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_VYKD_PACKAGE_SUGGESTS "logrotate, ratings-transfer")
set(CPACK_DEBIAN_VYKD_PACKAGE_CONTROL_EXTRA ${packaging_dir}/vykd/postinst
    ${packaging_dir}/vykd/prerm ${packaging_dir}/vykd/postrm ${packaging_dir}/vykd/conffiles)
set(CPACK_DEBIAN_VYKD_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_VYKD_DESCRIPTION "stand-in online service of the racing games KADREL4 and QT7700
vykd serves the games' online service on one machine: the directory, the
authentication service with certificate logins, and the database proxies
that copy a player's KADREL4 ratings record into the QT7700 ratings database.
Accounts and ratings live in SQLite (or a shared PostgreSQL database).
.
The package runs it as a systemd service under its own system user, with its
state in /var/lib/vykd, and ships the command-line client vyk.")

set(CPACK_DEBIAN_RATINGS-TRANSFER_PACKAGE_NAME ratings-transfer)
set(CPACK_DEBIAN_RATINGS-TRANSFER_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RATINGS-TRANSFER_PACKAGE_RECOMMENDS "fonts-wine")
set(CPACK_COMPONENT_RATINGS-TRANSFER_DESCRIPTION "desktop utility that transfers KADREL4 ratings to QT7700
A window that logs a player in to the racing games' online service and has
the service copy the player's KADREL4 ratings record into the QT7700 ratings
database, showing each step as it goes.")

# The libraries' packages refresh the linker cache through dpkg's ldconfig trigger; CPack
# would otherwise write scripts that call ldconfig.
set(library_control ${packaging_dir}/library/triggers ${packaging_dir}/library/postinst
    ${packaging_dir}/library/postrm)
set(CPACK_DEBIAN_LIBVYKAPI1_PACKAGE_NAME libvykapi1)
set(CPACK_DEBIAN_LIBVYKAPI1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVYKAPI1_PACKAGE_CONTROL_EXTRA ${library_control})
set(CPACK_DEBIAN_LIBVYKAPI1_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBVYKAPI1_DESCRIPTION "client library of the racing games' online service
VYKAPI is an asynchronous client library: operations on threads of its own,
framed messages over non-blocking sockets, server requests with failover,
certificate logins, encrypted sessions, and a GUI toolkit with a software
rasterizer and image decoders.
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBVYKAPI-DEV_PACKAGE_NAME libvykapi-dev)
set(CPACK_DEBIAN_LIBVYKAPI-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBVYKAPI-DEV_DEPENDS libvykapi1)
set(CPACK_COMPONENT_LIBVYKAPI-DEV_DESCRIPTION "client library of the racing games' online service (development files)
VYKAPI is an asynchronous client library: operations on threads of its own,
framed messages over non-blocking sockets, server requests with failover,
certificate logins, encrypted sessions, and a GUI toolkit with a software
rasterizer and image decoders.
.
This package holds the headers, the static library, the CMake package
(find_package(VYKAPI), targets VYKAPI::vykapi and VYKAPI::vykapi_static)
and the pkg-config file vykapi.pc.")

set(CPACK_DEBIAN_LIBVYKAPI-SDL1_PACKAGE_NAME libvykapi-sdl1)
set(CPACK_DEBIAN_LIBVYKAPI-SDL1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVYKAPI-SDL1_PACKAGE_CONTROL_EXTRA ${library_control})
set(CPACK_DEBIAN_LIBVYKAPI-SDL1_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBVYKAPI-SDL1_DEPENDS libvykapi1)
set(CPACK_COMPONENT_LIBVYKAPI-SDL1_DESCRIPTION "desktop platform of the VYKAPI toolkit over SDL2
Real windows, input, clipboard, cursors and fonts for the VYKAPI GUI toolkit,
over SDL2, SDL2_ttf and fontconfig.
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBVYKAPI-SDL-DEV_PACKAGE_NAME libvykapi-sdl-dev)
set(CPACK_DEBIAN_LIBVYKAPI-SDL-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBVYKAPI-SDL-DEV_PACKAGE_DEPENDS
    "libsdl2-dev, libsdl2-ttf-dev, libfontconfig-dev, libfreetype-dev, libx11-dev")
set(CPACK_COMPONENT_LIBVYKAPI-SDL-DEV_DEPENDS libvykapi-dev libvykapi-sdl1)
set(CPACK_COMPONENT_LIBVYKAPI-SDL-DEV_DESCRIPTION "desktop platform of the VYKAPI toolkit over SDL2 (development files)
Real windows, input, clipboard, cursors and fonts for the VYKAPI GUI toolkit,
over SDL2, SDL2_ttf and fontconfig.
.
This package holds the headers, the static library, the CMake targets
VYKAPI::sdl and VYKAPI::sdl_static (find_package(VYKAPI COMPONENTS sdl))
and the pkg-config file vykapi-sdl.pc.")

include(CPack)
