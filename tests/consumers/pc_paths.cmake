# The pkg-config file's paths for every mix of relative and absolute install
# folders: the project is configured (not built) into a scratch folder per
# case, and each path of the written pelmap.pc, resolved as pkg-config
# would with the file in its installed place, must name the installed folder.
# -DSOURCE=<project> -DSCRATCH=<folder>
set(_prefix /opt/pelmap-prefix)
foreach(_case "lib;include" "/srv/lib64;include" "lib;/srv/headers" "/srv/lib64;/srv/headers")
  list(GET _case 0 _libdir)
  list(GET _case 1 _incdir)
  string(MAKE_C_IDENTIFIER "${_libdir}_${_incdir}" _name)
  set(_bin ${SCRATCH}/${_name})
  file(REMOVE_RECURSE ${_bin})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${_bin} -DPELMAP_BUILD_TESTS=OFF
            -DPELMAP_BUILD_DRIVER=OFF -DPELMAP_BUILD_PYTHON=OFF -DPELMAP_INSTALL=ON
            -DCMAKE_INSTALL_PREFIX=${_prefix} -DCMAKE_INSTALL_LIBDIR=${_libdir}
            -DCMAKE_INSTALL_INCLUDEDIR=${_incdir}
    RESULT_VARIABLE _rc OUTPUT_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "configuring with ${_libdir} and ${_incdir} failed")
  endif()
  file(STRINGS ${_bin}/pelmap.pc _lines REGEX "^(prefix|libdir|includedir)=")
  # Where the file is installed, and what each folder should be.
  if(IS_ABSOLUTE ${_libdir})
    set(_want_lib ${_libdir})
  else()
    set(_want_lib ${_prefix}/${_libdir})
  endif()
  if(IS_ABSOLUTE ${_incdir})
    set(_want_inc ${_incdir})
  else()
    set(_want_inc ${_prefix}/${_incdir})
  endif()
  set(pcfiledir ${_want_lib}/pkgconfig)
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "=.*" "" _key "${_line}")
    string(REGEX REPLACE "^[a-z]+=" "" _value "${_line}")
    string(REPLACE "\${pcfiledir}" "${pcfiledir}" _value "${_value}")
    string(REPLACE "\${prefix}" "${prefix}" _value "${_value}")
    get_filename_component(_value "${_value}" ABSOLUTE)
    set(${_key} ${_value})
  endforeach()
  if(NOT prefix STREQUAL _prefix OR NOT libdir STREQUAL _want_lib OR
     NOT includedir STREQUAL _want_inc)
    message(FATAL_ERROR "libdir ${_libdir}, includedir ${_incdir}: the file says prefix "
                        "${prefix}, libdir ${libdir}, includedir ${includedir}")
  endif()
  file(REMOVE_RECURSE ${_bin})
endforeach()
