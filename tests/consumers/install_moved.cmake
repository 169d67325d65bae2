# Installs the build in -DBUILD=... into -DPREFIX=.../first, then moves the
# whole prefix to -DPREFIX=.../moved: the consumers build against the moved
# copy, which only works if every installed path is relative.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}/first"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(RENAME "${PREFIX}/first" "${PREFIX}/moved")
