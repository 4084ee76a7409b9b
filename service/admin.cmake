# The operator's dashboard: its page and charting library, staged by scripts/stage-dashboard
# and embedded into the service as the launcher's page is, and the admin API's sources.
file(GLOB_RECURSE _dashboard_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dashboard/*)
set(_dashboard_files_cpp ${NORVA_GENERATED_DIR}/service/dashboard_files.cpp)
add_custom_command(
  OUTPUT ${_dashboard_files_cpp}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DSTAGE_DIR=${CMAKE_BINARY_DIR}/dashboard -DOUTPUT=${_dashboard_files_cpp} -DFORMAT=elf
          -DSTAGE_SCRIPT=scripts/stage-dashboard -DHEADER=service/dashboard_files.h
          -DSYMBOL=norva_dashboard -DNAMESPACE=norva::service -DFUNCTION=dashboardFS
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_ui.cmake
  DEPENDS ${_dashboard_sources} ${PROJECT_SOURCE_DIR}/scripts/stage-dashboard
          ${PROJECT_SOURCE_DIR}/cmake/embed_ui.cmake ${PROJECT_SOURCE_DIR}/package-lock.json
  COMMENT "Embedding the dashboard"
  VERBATIM)
add_library(norva_dashboard_files STATIC ${_dashboard_files_cpp})
target_include_directories(norva_dashboard_files PUBLIC ${PROJECT_SOURCE_DIR})

# The admin API beside admin.cpp, in the service's library.
target_sources(norva_service PRIVATE admin_auth.cpp dashboard_data.cpp signature.cpp)
target_link_libraries(norva_service PUBLIC norva_net norva_dashboard_files OpenSSL::Crypto)

norva_add_test(NAME service_admin_test
  SOURCES admin_test.cpp signature_test.cpp
  LIBS norva_service)
