# What `cmake --install` puts under the prefix: the public headers (include/namewell/), the
# static libraries of the record store with a CMake package (find_package(namewell CONFIG) gives
# namewell::store and namewell::value) and a pkg-config file, and the namewell executable.
#
# namewell::platform is the store's operating-system layer (files, the lock, deferred
# termination). It has no public header; it is installed because a static namewell::store needs
# its objects at link time, and namewell::store brings it in as a link-only dependency.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(namewell_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/namewell")

install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/namewell"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(TARGETS namewell_value namewell_store namewell_platform
        EXPORT namewell_targets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(EXPORT namewell_targets
        NAMESPACE namewell::
        FILE namewell-targets.cmake
        DESTINATION "${namewell_cmake_dir}")
install(TARGETS namewell RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/namewell-config.cmake.in"
                              "${PROJECT_BINARY_DIR}/namewell-config.cmake"
                              INSTALL_DESTINATION "${namewell_cmake_dir}")
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/namewell-config-version.cmake"
                                 COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/namewell-config.cmake"
              "${PROJECT_BINARY_DIR}/namewell-config-version.cmake"
        DESTINATION "${namewell_cmake_dir}")

# The .pc file finds the prefix from its own place, so it stays right for any --prefix given
# to cmake --install.
file(RELATIVE_PATH namewell_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" namewell_pc_to_prefix "${namewell_pc_to_prefix}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/namewell.pc.in" "${PROJECT_BINARY_DIR}/namewell.pc"
               @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/namewell.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
