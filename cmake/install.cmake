# Install rules: the library, its two headers, a CMake package
# (find_package(pelmap CONFIG)) and a pkg-config file.  Both packages find
# their files relative to where they are installed, so a prefix can be moved.
include(CMakePackageConfigHelpers)

set(PELMAP_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/pelmap")

install(TARGETS pelmap EXPORT pelmapTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/pelmap.h include/pelmap.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The license (MIT) beside the documentation, and for any CPack package made
# from these rules.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_LICENSE "MIT")
install(EXPORT pelmapTargets NAMESPACE pelmap:: DESTINATION ${PELMAP_CMAKE_DIR})

configure_package_config_file(cmake/pelmapConfig.cmake.in
  "${PROJECT_BINARY_DIR}/pelmapConfig.cmake" INSTALL_DESTINATION ${PELMAP_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/pelmapConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/pelmapConfig.cmake"
              "${PROJECT_BINARY_DIR}/pelmapConfigVersion.cmake"
        DESTINATION ${PELMAP_CMAKE_DIR})

# pkg-config: paths relative to the .pc file unless the folders are absolute.
# The file sits in the library folder, so only a relative one lets the
# prefix be found from it; with an absolute library folder the prefix is the
# one configured.
set(_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PELMAP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(PELMAP_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _pc_to_prefix "/prefix/${_pc_dir}" "/prefix")
  set(PELMAP_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
  set(PELMAP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(PELMAP_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(PELMAP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(PELMAP_PC_CFLAGS "")
if(BUILD_SHARED_LIBS)
  set(PELMAP_PC_CFLAGS " -DPELMAP_SHARED")
endif()
configure_file(cmake/pelmap.pc.in "${PROJECT_BINARY_DIR}/pelmap.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/pelmap.pc" DESTINATION ${_pc_dir})
