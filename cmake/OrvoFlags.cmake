# Compiler flags and Qt safety defines shared by every target of ours.
add_library(orvo_flags INTERFACE)
target_compile_options(orvo_flags INTERFACE -Wall -Wextra)
target_compile_definitions(orvo_flags INTERFACE
    QT_NO_FOREACH
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_URL_CAST_FROM_STRING
    QT_DEPRECATED_WARNINGS
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00
    QT_MESSAGELOGCONTEXT)

# AddressSanitizer and UndefinedBehaviorSanitizer for every target of ours,
# the programs that the tests start included. Any finding ends the test.
option(ORVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(ORVO_SANITIZE)
    set(ORVO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_compile_options(orvo_flags INTERFACE ${ORVO_SANITIZE_FLAGS})
    target_link_options(orvo_flags INTERFACE ${ORVO_SANITIZE_FLAGS})
endif()
