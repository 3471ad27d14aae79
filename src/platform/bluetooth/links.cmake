# The BlueZ backend receives D-Bus signals in Qt slots.
set_target_properties(kestran_platform PROPERTIES AUTOMOC ON)
