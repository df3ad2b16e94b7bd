# The installed library: every subsystem's objects in a static archive (VYKAPI::vykapi_static)
# and a shared library (VYKAPI::vykapi), with the public headers, a CMake package and a
# pkg-config file. The SDL desktop platform is a library of its own (VYKAPI::sdl and
# VYKAPI::sdl_static, the package's component "sdl"), so that a program without windows
# needs no SDL, and a program with them gets SDL2, SDL2_ttf and fontconfig declared.
#
# Install components (one Debian package each, see VYKAPIPackaging.cmake): libvykapi1 (the
# shared library), libvykapi-dev, libvykapi-sdl1 and libvykapi-sdl-dev.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(all_objects GLOBAL PROPERTY VYKAPI_SUBSYSTEM_OBJECTS)
set(sdl_objects "")
if(TARGET vykapi_gui_sdl_objects)
  set(sdl_objects "$<TARGET_OBJECTS:vykapi_gui_sdl_objects>")
  list(REMOVE_ITEM all_objects "${sdl_objects}")
endif()

function(vykapi_installed_library target type export_name output_name)
  add_library(${target} ${type} ${ARGN})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name} OUTPUT_NAME ${output_name})
  if(type STREQUAL "SHARED")
    # The soname carries the major version: libvykapi.so.1. A shared library that leaves a
    # symbol undefined (as the SDL platform once did inside the archive) fails to link here.
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                               SOVERSION ${PROJECT_VERSION_MAJOR})
    # (Not under the sanitizers: clang links their runtime into programs only.)
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
    # The version script: every symbol versioned with the soname's major version, and the
    # operating-system layer's functions, whose headers are not installed, kept inside.
    set(map ${PROJECT_SOURCE_DIR}/cmake/${output_name}.map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()

vykapi_installed_library(vykapi STATIC vykapi_static vykapi ${all_objects})
target_link_libraries(vykapi PUBLIC Threads::Threads ${VYKAPI_SYSTEM_LIBRARIES})
if(TARGET vykapi_gui_win32)
  target_link_libraries(vykapi PUBLIC gdi32 user32)
endif()
add_library(VYKAPI::vykapi_static ALIAS vykapi)
set(installed_targets vykapi)
# The Windows build installs the static library only (its classes carry no DLL exports).
if(NOT WIN32)
  vykapi_installed_library(vykapi_shared SHARED vykapi vykapi ${all_objects})
  target_link_libraries(vykapi_shared PUBLIC Threads::Threads)
  add_library(VYKAPI::vykapi ALIAS vykapi_shared)
  list(APPEND installed_targets vykapi_shared)
else()
  add_library(VYKAPI::vykapi ALIAS vykapi)
endif()

# The public headers: every subsystem's, and of the platform layer those that public headers
# include. The rest of the platform layer (entropy, name resolution, private files, socket
# error numbers, clocks) is the library's own business.
set(VYKAPI_INTERNAL_HEADERS Entropy Networking PrivateFile SocketErrors SystemTime TickCount)
list(JOIN VYKAPI_INTERNAL_HEADERS "|" internal_names)
# (auth/keys holds the built-in verifier key's file, no header.)
set(excluded PATTERN "sdl" EXCLUDE PATTERN "keys" EXCLUDE REGEX "/platform/(${internal_names})\\.h$" EXCLUDE)
# The Win32 platform's headers need windows.h: they are installed with the Windows build only.
if(NOT WIN32)
  list(APPEND excluded PATTERN "win32" EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/VYKAPI/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VYKAPI
        COMPONENT libvykapi-dev FILES_MATCHING PATTERN "*.h" ${excluded})

install(TARGETS ${installed_targets} EXPORT VYKAPITargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvykapi-dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvykapi1
                NAMELINK_COMPONENT libvykapi-dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libvykapi1
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/VYKAPI)
install(EXPORT VYKAPITargets NAMESPACE VYKAPI:: DESTINATION ${cmake_dir} COMPONENT libvykapi-dev)

# pkg-config: vykapi (and vykapi-sdl below). The headers need C++20. The file is written
# at install time, so that its prefix is the one installed into (`cmake --install --prefix`
# as well as the configured one), and installed into the library folder's pkgconfig/.
function(vykapi_pkg_config name description libs requires component)
  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${description}")
  set(PC_LIBS "${libs}")
  set(PC_REQUIRES "${requires}")
  # Left for the install step to fill in.
  set(PC_PREFIX "@PC_PREFIX@")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
    set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(pc_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
  else()
    set(PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
  endif()
  set(template ${CMAKE_CURRENT_BINARY_DIR}/${name}.pc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vykapi.pc.in ${template} @ONLY)
  install(CODE "
    set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${template}\" \"${CMAKE_CURRENT_BINARY_DIR}/pc-install/${name}.pc\" @ONLY)
    file(INSTALL DESTINATION \"${pc_dir}\" TYPE FILE
         FILES \"${CMAKE_CURRENT_BINARY_DIR}/pc-install/${name}.pc\")"
    COMPONENT ${component})
endfunction()
vykapi_pkg_config(vykapi "Asynchronous client library of the racing games' online service"
                  "-lvykapi" "" libvykapi-dev)

if(sdl_objects AND NOT WIN32)
  list(JOIN VYKAPI_SDL_MODULES ", " sdl_requires)
  vykapi_installed_library(vykapi_sdl_static STATIC sdl_static vykapi-sdl ${sdl_objects})
  target_link_libraries(vykapi_sdl_static PUBLIC vykapi PkgConfig::VYKAPI_SDL)
  vykapi_installed_library(vykapi_sdl SHARED sdl vykapi-sdl ${sdl_objects})
  target_link_libraries(vykapi_sdl PUBLIC vykapi_shared PkgConfig::VYKAPI_SDL)
  add_library(VYKAPI::sdl ALIAS vykapi_sdl)
  add_library(VYKAPI::sdl_static ALIAS vykapi_sdl_static)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/VYKAPI/gui/sdl/
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/VYKAPI/gui/sdl
          COMPONENT libvykapi-sdl-dev FILES_MATCHING PATTERN "*.h")
  install(TARGETS vykapi_sdl_static vykapi_sdl EXPORT VYKAPISdlTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvykapi-sdl-dev
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvykapi-sdl1
                  NAMELINK_COMPONENT libvykapi-sdl-dev
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(EXPORT VYKAPISdlTargets NAMESPACE VYKAPI:: DESTINATION ${cmake_dir}
          COMPONENT libvykapi-sdl-dev)
  vykapi_pkg_config(vykapi-sdl "Desktop platform of the VYKAPI toolkit over SDL2" "-lvykapi-sdl"
                    "vykapi = ${PROJECT_VERSION}, ${sdl_requires}" libvykapi-sdl-dev)
endif()

list(JOIN VYKAPI_SDL_MODULES " " VYKAPI_SDL_MODULES)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VYKAPIConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VYKAPIConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VYKAPIConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VYKAPIConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VYKAPIConfigVersion.cmake
        DESTINATION ${cmake_dir} COMPONENT libvykapi-dev)
