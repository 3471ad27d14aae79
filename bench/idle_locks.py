"""A private system bus with python-dbusmock's logind and a session "kt1" of this user, for
run-idle-cpu.sh. Writes the bus's address to ADDRESS_FILE; once GO_FILE exists, locks and unlocks
the session COUNT times as a desktop does (Lock, then LockedHint up for a few seconds; Unlock,
then LockedHint down), writes DONE_FILE and stays until it is ended.
Usage: idle_locks.py ADDRESS_FILE GO_FILE DONE_FILE COUNT"""
import os
import signal
import subprocess
import sys
import time

import dbus
import dbusmock

address_file, go_file, done_file, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
LOCKED_S, OPEN_S = 4.0, 3.0
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

dbusmock.DBusTestCase.start_system_bus()
server = dbusmock.DBusTestCase.spawn_server_template("logind", {}, subprocess.DEVNULL)[0]
bus = dbusmock.DBusTestCase.get_dbus(system_bus=True)
manager = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
path = manager.AddSession("kt1", "seat0", dbus.UInt32(os.getuid()), "tester", True,
                          dbus_interface=dbusmock.MOCK_IFACE)
session = bus.get_object("org.freedesktop.login1", path)
with open(address_file + ".part", "w") as f:
    f.write(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
os.rename(address_file + ".part", address_file)

try:
    while not os.path.exists(go_file):
        time.sleep(0.2)
    for _ in range(count):
        session.Lock(dbus_interface="org.freedesktop.login1.Session")
        session.SetLockedHint(True, dbus_interface="org.freedesktop.login1.Session")
        time.sleep(LOCKED_S)
        session.Unlock(dbus_interface="org.freedesktop.login1.Session")
        session.SetLockedHint(False, dbus_interface="org.freedesktop.login1.Session")
        time.sleep(OPEN_S)
    open(done_file, "w").close()
    while True:
        time.sleep(60)
finally:
    server.terminate()
    dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)
