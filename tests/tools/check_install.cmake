# Installs the build into a stage folder and checks what lands there: each
# manual page once and compressed, both programs, the completion.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${STAGE}/usr
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
file(GLOB pages RELATIVE ${STAGE}/usr/share/man/man1 ${STAGE}/usr/share/man/man1/*)
list(SORT pages)
if(NOT pages STREQUAL "pelto-find.1.gz;pelto.1.gz")
    message(FATAL_ERROR "man1 holds '${pages}', not pelto-find.1.gz and pelto.1.gz alone")
endif()
foreach(f bin/pelto bin/pelto-find share/bash-completion/completions/pelto-find)
    if(NOT EXISTS ${STAGE}/usr/${f})
        message(FATAL_ERROR "${f} was not installed")
    endif()
endforeach()
file(REMOVE_RECURSE ${STAGE})
