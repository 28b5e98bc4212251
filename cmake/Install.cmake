# The kit for host developers: `cmake --install BUILD --prefix P` puts the
# plug-in, the substitute host kernel with the host interface headers, the
# public plug-in header, orvel-import, the message-file tools, the sample
# resource library and the sample model under P, with a CMake package
# (find_package(orvel30), targets orvel30::...) and a pkg-config file
# (docs/embedding.md).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ORVEL_INSTALL_INCLUDE ${CMAKE_INSTALL_INCLUDEDIR}/orvel30)
set(ORVEL_INSTALL_CMAKE ${CMAKE_INSTALL_LIBDIR}/cmake/orvel30)

# Installed programs find the kernel libraries beside them; the plug-in and
# the kernel find each other in the same folder.
set_target_properties(orvel-import orvel-msgfile PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set_target_properties(orvel30 KxKernel KxGeom orvel30msg_fr PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS orvel30 KxKernel KxGeom orvel_support orvel_platform EXPORT orvel30Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvel-import orvel-msgfile EXPORT orvel30Targets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvel30msg_fr LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The host interface and the support types its records carry.
install(FILES boundary/OrvelPlugin.h DESTINATION ${ORVEL_INSTALL_INCLUDE})
install(DIRECTORY host DESTINATION ${ORVEL_INSTALL_INCLUDE} FILES_MATCHING PATTERN "*.h")
install(FILES support/IoAndProgress.h support/Memory.h support/Portability.h support/SharedWideString.h support/TString.h
  DESTINATION ${ORVEL_INSTALL_INCLUDE}/support)

install(FILES samples/robot-arm.gltf samples/robot-arm.bin samples/robot-arm.glb samples/checker.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/orvel30/samples)
install(FILES docs/embedding.md docs/cli.md docs/model-dump.md docs/architecture.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT orvel30Targets NAMESPACE orvel30:: DESTINATION ${ORVEL_INSTALL_CMAKE})
configure_package_config_file(cmake/orvel30Config.cmake.in ${PROJECT_BINARY_DIR}/orvel30Config.cmake
  INSTALL_DESTINATION ${ORVEL_INSTALL_CMAKE} PATH_VARS CMAKE_INSTALL_DATADIR)
# find_package(orvel30 1.0) takes any 1.x from 1.0 on: a new major changes
# what a host built against the headers reads.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvel30ConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orvel30Config.cmake ${PROJECT_BINARY_DIR}/orvel30ConfigVersion.cmake
  DESTINATION ${ORVEL_INSTALL_CMAKE})

# The pkg-config file finds the prefix from its own place, so that the kit
# works wherever it was installed.
file(RELATIVE_PATH ORVEL_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
set(ORVEL_PC_SYSTEM_LIBS "")
if(CMAKE_DL_LIBS)
  set(ORVEL_PC_SYSTEM_LIBS -l${CMAKE_DL_LIBS})
endif()
configure_file(cmake/orvel30.pc.in ${PROJECT_BINARY_DIR}/orvel30.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/orvel30.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
