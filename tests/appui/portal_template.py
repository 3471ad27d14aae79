"""A freedesktop settings portal that only knows the colour scheme, for tests.

The test switches the scheme with SetColorScheme on the mock interface, which also sends the
portal's SettingChanged signal as the desktop does.
"""

import dbus

from dbusmock import MOCK_IFACE

BUS_NAME = "org.freedesktop.portal.Desktop"
MAIN_OBJ = "/org/freedesktop/portal/desktop"
MAIN_IFACE = "org.freedesktop.portal.Settings"
SYSTEM_BUS = False


def load(mock, parameters):
    mock.scheme = dbus.UInt32(parameters.get("scheme", 0))
    # Like the real portal, Read wraps the value in one more variant.
    mock.AddMethods(
        MAIN_IFACE,
        [
            (
                "Read",
                "ss",
                "v",
                "ret = dbus.UInt32(self.scheme, variant_level=2)",
            ),
        ],
    )


@dbus.service.method(MOCK_IFACE, in_signature="u", out_signature="")
def SetColorScheme(self, value):
    self.scheme = dbus.UInt32(value)
    self.EmitSignal(
        MAIN_IFACE,
        "SettingChanged",
        "ssv",
        ["org.freedesktop.appearance", "color-scheme", dbus.UInt32(value, variant_level=1)],
    )
