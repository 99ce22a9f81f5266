# Writes a C++ source that holds the text of one file as a character array.
# Usage: cmake -DIN=<file> -DOUT=<source> -DSYMBOL=<name> -P EmbedText.cmake
file(READ "${IN}" content)
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}.new"
    "// Generated from ${name}; edit that file instead.\n"
    "extern const char ${SYMBOL}[];\n"
    "const char ${SYMBOL}[] = R\"orvoembed(${content})orvoembed\";\n")
file(RENAME "${OUT}.new" "${OUT}")
