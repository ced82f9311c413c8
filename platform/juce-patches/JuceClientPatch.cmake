# JUCE's VST 3 client with the patches below, in this order, each made against the client as the
# one before leaves it (each says why). The files they change (the client and the Linux message
# thread it includes beside it) are copied into the build folder and patched there, and the copy is
# compiled into the VST 3 wrapper in place of the installed one; the installed JUCE stays as it is.
# A JUCE other than the one the patches were made for, or one that no longer takes them exactly,
# stops the configure.
#
#   vantrel_patch_juce_vst3_client(<maximum bytes of the plug-in's own state>)

set(VANTREL_JUCE_PATCHES
    "${CMAKE_CURRENT_LIST_DIR}/vst3-client-state.patch"
    "${CMAKE_CURRENT_LIST_DIR}/vst3-client-x-errors.patch")

function(vantrel_patch_juce_vst3_client maximum_state_size)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "The patches of JUCE's VST 3 client were made for JUCE 7.0.5, not ${JUCE_VERSION}: "
                            "port them to this JUCE's juce_VST3_Wrapper.cpp")
    endif()

    find_program(VANTREL_PATCH_PROGRAM patch)
    if(NOT VANTREL_PATCH_PROGRAM)
        message(FATAL_ERROR "the 'patch' program is needed to patch JUCE's VST 3 client (scripts/setup installs it)")
    endif()

    # The client includes the message thread's header by a path relative to itself, so the
    # patched copy of the one finds the patched copy of the other.
    set(patched_files
        "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
        "juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
    set(original_unit "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    set(scratch "${CMAKE_BINARY_DIR}/juce-patch-scratch")
    set(patched_root "${CMAKE_BINARY_DIR}/juce-patched")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_JUCE_PATCHES})

    # Patched in a scratch folder, then copied only when they differ, so that a configure does not
    # rebuild the client for nothing. No fuzz: each patch must fit exactly, tried before it is applied.
    file(REMOVE_RECURSE "${scratch}")
    foreach(patched IN LISTS patched_files)
        get_filename_component(folder "${patched}" DIRECTORY)
        file(MAKE_DIRECTORY "${scratch}/${folder}")
        file(COPY_FILE "${JUCE_MODULES_DIR}/${patched}" "${scratch}/${patched}")
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${JUCE_MODULES_DIR}/${patched}")
    endforeach()
    foreach(patch IN LISTS VANTREL_JUCE_PATCHES)
        foreach(step --dry-run apply)
            set(options --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=- -p1 -i "${patch}")
            if(step STREQUAL "--dry-run")
                list(PREPEND options --dry-run)
            endif()
            execute_process(COMMAND "${VANTREL_PATCH_PROGRAM}" ${options}
                            WORKING_DIRECTORY "${scratch}"
                            RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
            if(failed)
                message(FATAL_ERROR "JUCE's ${patched_files} in ${JUCE_MODULES_DIR}, with the patches before it, no longer take ${patch}:\n${said}")
            endif()
        endforeach()
    endforeach()

    foreach(patched IN LISTS patched_files)
        get_filename_component(folder "${patched}" DIRECTORY)
        file(MAKE_DIRECTORY "${patched_root}/${folder}")
        file(COPY_FILE "${scratch}/${patched}" "${patched_root}/${patched}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${scratch}")
    file(CONFIGURE OUTPUT "${patched_root}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
         CONTENT "// JUCE's juce_audio_plugin_client_VST3.cpp, including the patched client beside it.\n#include \"VST3/juce_VST3_Wrapper.cpp\"\n")

    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(FIND sources "${original_unit}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE's VST 3 wrapper target no longer compiles ${original_unit}; "
                            "JuceClientPatch.cmake must find where it compiles the client now")
    endif()
    list(REMOVE_AT sources ${at})
    list(INSERT sources ${at} "${patched_root}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
    target_compile_definitions(juce_audio_plugin_client_VST3 INTERFACE "JUCE_VST3_MAXIMUM_STATE_SIZE=${maximum_state_size}")
endfunction()
