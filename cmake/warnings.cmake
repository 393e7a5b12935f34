# Warnings are errors everywhere.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wshadow -Wformat=2 -Wundef
                    -Wno-missing-field-initializers)
