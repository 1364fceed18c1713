# Run by `cmake --install`: writes Tarvix's registration for every user of
# the installation as a registry fragment, PREFIX/lib/tarvix/registry.d/
# tarvix.reg, which the platform reads as part of HKEY_CLASSES_ROOT (so no
# one runs tarvix-regsvr after installing). The fragment is what the
# library's own DllRegisterServer writes, run into a registry of its own,
# with the built library's path replaced by the installed one.
#
# Set before: fragment_regsvr, fragment_module (the built tarvix-regsvr and
# library), fragment_installed (the installed library's path, without
# DESTDIR) and fragment_file (where the fragment goes, with DESTDIR).
if(fragment_installed MATCHES "[\"\\\\]")
  message(FATAL_ERROR "The install path ${fragment_installed} holds a quote or a backslash; the registry fragment cannot name it")
endif()
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE registry OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# Registered for the whole machine of a registry of its own: the system
# hive's writable part, local.reg, is then what the fragment must hold.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TARVIX_REGISTRY_DIR=${registry}/user
                        TARVIX_SYSTEM_REGISTRY_DIR=${registry}/system ${fragment_regsvr} --system ${fragment_module}
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  file(REMOVE_RECURSE ${registry})
  message(FATAL_ERROR "Registering ${fragment_module} for the registry fragment failed:\n${output}")
endif()
file(READ ${registry}/system/local.reg hive)
file(REMOVE_RECURSE ${registry})

file(REAL_PATH ${fragment_module} built)
get_filename_component(built_folder ${built} DIRECTORY)
get_filename_component(installed_folder ${fragment_installed} DIRECTORY)
string(REPLACE "\"${built}\"" "\"${fragment_installed}\"" hive "${hive}")
string(REPLACE "\"${built_folder}\"" "\"${installed_folder}\"" hive "${hive}")
string(FIND "${hive}" "${built_folder}" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "The registry fragment still names the build folder ${built_folder}:\n${hive}")
endif()
# The hive's own heading gives way to the fragment's.
string(REGEX REPLACE "^(;[^\n]*\n)+" "" hive "${hive}")
file(WRITE ${fragment_file}
     "; Tarvix's classes and type library, registered for every user of this installation.\n"
     "; Installed with the library; changes belong in the administrator's folder of the system hive.\n"
     "${hive}")
message(STATUS "Installing: ${fragment_file}")
