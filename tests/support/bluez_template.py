"""bluetoothd for tests: python-dbusmock's bluez5 objects with what they lack for LE.

Loaded with `python3 -m dbusmock --system --template bluez_template.py`. It has one powered
adapter "hci0" (address 00:01:02:03:04:05) that offers GattManager1 and LEAdvertisingManager1.

As bluetoothd does, RegisterApplication reads the application's object tree and
RegisterAdvertisement reads the advertisement's properties before answering; the test gets
both back as JSON (Application, Advertisement) and plays a remote device against the registered
application (WriteToApp, ReadFromApp, SubscribeApp). For a characteristic with NotifyAcquired
it plays bluetoothd's socket side too: AcquireNotifyApp takes the notification socket for a
device, Notifications reads what came on it, ReleaseNotifyApp closes it.

AddPhone adds a remote LE device. Connecting it resolves its services; with the phone service it
has one characteristic whose writes are recorded (Written) and whose reads wait until the test
answers them (AnswerRead, FailRead).
"""

import json
import socket

import dbus
import dbus.service

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
import dbusmock.templates.bluez5 as bluez5

BUS_NAME = "org.bluez"
MAIN_OBJ = "/"
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = "org.bluez.Mock"
ADAPTER_IFACE = "org.bluez.Adapter1"
DEVICE_IFACE = "org.bluez.Device1"
GATT_MANAGER_IFACE = "org.bluez.GattManager1"
ADVERTISING_MANAGER_IFACE = "org.bluez.LEAdvertisingManager1"
SERVICE_IFACE = "org.bluez.GattService1"
CHARACTERISTIC_IFACE = "org.bluez.GattCharacteristic1"
ADVERTISEMENT_IFACE = "org.bluez.LEAdvertisement1"
ADAPTER = "hci0"
ADAPTER_PATH = "/org/bluez/hci0"


def plain(value):
    """A D-Bus value as JSON: byte arrays become lists of numbers."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Byte, int)):
        return int(value)
    if isinstance(value, str):
        return str(value)
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def failure(error):
    return error.get_dbus_name() or "org.bluez.Error.Failed"


class Handlers:
    """Methods added to mock objects by hand, so that they get the caller and answer later
    (dbusmock's own methods know neither)."""

    @staticmethod
    @dbus.service.method(GATT_MANAGER_IFACE, in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def RegisterApplication(adapter, application, _options, sender, ok, fail):
        root = mockobject.objects["/"]
        if root.app is not None:
            fail(dbus.exceptions.DBusException("Already registered",
                                               name="org.bluez.Error.AlreadyExists"))
            return

        def read(objects):
            root.app = (sender, str(application))
            root.app_tree = objects
            ok()

        def failed(error):
            fail(dbus.exceptions.DBusException("No object manager: " + failure(error),
                                               name="org.bluez.Error.Failed"))

        adapter.connection.call_async(sender, application, OBJECT_MANAGER_IFACE,
                                      "GetManagedObjects", "", [], read, failed)

    @staticmethod
    @dbus.service.method(GATT_MANAGER_IFACE, in_signature="o", out_signature="")
    def UnregisterApplication(_adapter, application):
        root = mockobject.objects["/"]
        if root.app is None or root.app[1] != str(application):
            raise dbus.exceptions.DBusException("Not registered",
                                                name="org.bluez.Error.DoesNotExist")
        root.app = None

    @staticmethod
    @dbus.service.method(ADVERTISING_MANAGER_IFACE, in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def RegisterAdvertisement(adapter, advertisement, _options, sender, ok, fail):
        root = mockobject.objects["/"]
        if root.advertisement is not None:
            fail(dbus.exceptions.DBusException("Already registered",
                                               name="org.bluez.Error.AlreadyExists"))
            return

        def read(properties):
            root.advertisement = (sender, str(advertisement))
            root.advertisement_properties = properties
            ok()

        def failed(error):
            fail(dbus.exceptions.DBusException("No advertisement: " + failure(error),
                                               name="org.bluez.Error.InvalidArguments"))

        adapter.connection.call_async(sender, advertisement, dbus.PROPERTIES_IFACE, "GetAll",
                                      "s", [ADVERTISEMENT_IFACE], read, failed)

    @staticmethod
    @dbus.service.method(ADVERTISING_MANAGER_IFACE, in_signature="o", out_signature="")
    def UnregisterAdvertisement(_adapter, advertisement):
        root = mockobject.objects["/"]
        if root.advertisement is None or root.advertisement[1] != str(advertisement):
            raise dbus.exceptions.DBusException("Not registered",
                                                name="org.bluez.Error.DoesNotExist")
        root.advertisement = None

    @staticmethod
    @dbus.service.method(DEVICE_IFACE, in_signature="", out_signature="",
                         async_callbacks=("ok", "fail"))
    def Connect(device, ok, fail):
        if device.refuse_connect:
            fail(dbus.exceptions.DBusException("Page Timeout",
                                               name="org.bluez.Error.Failed"))
            return
        device.UpdateProperties(DEVICE_IFACE, {"Connected": dbus.Boolean(True)})
        ok()
        # Service discovery ends after the connection, as in bluetoothd.
        for path, interfaces in device.gatt:
            device.AddObject(path, list(interfaces)[0], {}, [])
            obj = mockobject.objects[path]
            for interface, properties in interfaces.items():
                obj.props[interface] = dict(properties)
            if CHARACTERISTIC_IFACE in interfaces:
                obj.phone = device
                add_handlers(obj, CHARACTERISTIC_IFACE, [Handlers.ReadValue, Handlers.WriteValue])
            mockobject.objects["/"].EmitSignal(OBJECT_MANAGER_IFACE, "InterfacesAdded",
                                               "oa{sa{sv}}", [dbus.ObjectPath(path), interfaces])
        device.UpdateProperties(DEVICE_IFACE, {"ServicesResolved": dbus.Boolean(True)})

    @staticmethod
    @dbus.service.method(DEVICE_IFACE, in_signature="", out_signature="")
    def Disconnect(device):
        device.UpdateProperties(DEVICE_IFACE, {"ServicesResolved": dbus.Boolean(False),
                                               "Connected": dbus.Boolean(False)})
        for path, interfaces in device.gatt:
            if path in mockobject.objects:
                device.RemoveObject(path)
                mockobject.objects["/"].EmitSignal(
                    OBJECT_MANAGER_IFACE, "InterfacesRemoved", "oas",
                    [dbus.ObjectPath(path), list(interfaces)])

    @staticmethod
    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="aya{sv}", out_signature="")
    def WriteValue(characteristic, value, options):
        characteristic.phone.written.append(
            {"value": [int(b) for b in value], "type": str(options.get("type", ""))})

    @staticmethod
    @dbus.service.method(CHARACTERISTIC_IFACE, in_signature="a{sv}", out_signature="ay",
                         async_callbacks=("ok", "fail"))
    def ReadValue(characteristic, _options, ok, fail):
        characteristic.phone.reads.append((ok, fail))


def add_handlers(obj, interface, handlers):
    for handler in handlers:
        obj.methods.setdefault(interface, {})[handler.__name__] = (
            handler._dbus_in_signature, handler._dbus_out_signature, "", handler)


def load(mock, parameters):
    bluez5.load(mock, parameters)
    mock.app = None
    mock.app_tree = None
    mock.advertisement = None
    mock.advertisement_properties = None
    mock.notify_sockets = {}
    # The main object is not in mockobject.objects yet, so bluez5.AddAdapter cannot run here.
    mock.AddObject(ADAPTER_PATH, ADAPTER_IFACE, {
        "Address": dbus.String("00:01:02:03:04:05"),
        "AddressType": dbus.String("public"),
        "Name": dbus.String("kestran-test"),
        "Alias": dbus.String("kestran-test"),
        "Powered": dbus.Boolean(True),
        "Discoverable": dbus.Boolean(False),
        "Discovering": dbus.Boolean(False),
        "Pairable": dbus.Boolean(True),
        "UUIDs": dbus.Array([], signature="s"),
    }, [
        ("RemoveDevice", "o", "", bluez5.RemoveDevice),
        ("StartDiscovery", "", "", bluez5.StartDiscovery),
        ("StopDiscovery", "", "", bluez5.StopDiscovery),
        ("SetDiscoveryFilter", "a{sv}", "", bluez5.SetDiscoveryFilter),
    ])
    adapter = mockobject.objects[ADAPTER_PATH]
    adapter.props[GATT_MANAGER_IFACE] = {}
    adapter.props[ADVERTISING_MANAGER_IFACE] = {
        "ActiveInstances": dbus.Byte(0),
        "SupportedInstances": dbus.Byte(4),
        "SupportedIncludes": dbus.Array(["tx-power", "appearance", "local-name"],
                                        signature="s"),
    }
    add_handlers(adapter, GATT_MANAGER_IFACE,
                 [Handlers.RegisterApplication, Handlers.UnregisterApplication])
    add_handlers(adapter, ADVERTISING_MANAGER_IFACE,
                 [Handlers.RegisterAdvertisement, Handlers.UnregisterAdvertisement])


@dbus.service.method(MOCK_IFACE, in_signature="", out_signature="s")
def Application(self):
    """The tree read at RegisterApplication, as JSON ("null" when none is registered)."""
    if self.app is None:
        return "null"
    return json.dumps(plain(self.app_tree))


@dbus.service.method(MOCK_IFACE, in_signature="", out_signature="s")
def Advertisement(self):
    """The properties read at RegisterAdvertisement, as JSON ("null" when none)."""
    if self.advertisement is None:
        return "null"
    return json.dumps(plain(self.advertisement_properties))


def app_characteristic(self, uuid):
    for path, interfaces in self.app_tree.items():
        properties = interfaces.get(CHARACTERISTIC_IFACE)
        if properties is not None and str(properties["UUID"]).lower() == uuid.lower():
            return path
    raise dbus.exceptions.DBusException("No characteristic " + uuid,
                                        name="org.bluez.Mock.NoSuchCharacteristic")


def device_options(device, offset):
    return {"device": dbus.ObjectPath(ADAPTER_PATH + "/dev_" + device.replace(":", "_").upper()),
            "offset": dbus.UInt16(offset), "mtu": dbus.UInt16(185), "link": "LE"}


@dbus.service.method(MOCK_IFACE, in_signature="sayqs", out_signature="s",
                     async_callbacks=("ok", "fail"))
def WriteToApp(self, uuid, value, offset, device, ok, fail):
    """Writes to the registered application's characteristic as device `device` would;
    answers the error name, or "" for success."""
    try:
        path = app_characteristic(self, uuid)
    except dbus.exceptions.DBusException as error:
        fail(error)
        return
    options = device_options(device, offset)
    options["type"] = "request"
    self.connection.call_async(self.app[0], path, CHARACTERISTIC_IFACE, "WriteValue", "aya{sv}",
                               [dbus.Array(value, signature="y"), options],
                               lambda: ok(""), lambda error: ok(failure(error)))


@dbus.service.method(MOCK_IFACE, in_signature="sqs", out_signature="say",
                     async_callbacks=("ok", "fail"))
def ReadFromApp(self, uuid, offset, device, ok, fail):
    """Reads the registered application's characteristic; answers (error name or "", value)."""
    try:
        path = app_characteristic(self, uuid)
    except dbus.exceptions.DBusException as error:
        fail(error)
        return
    self.connection.call_async(self.app[0], path, CHARACTERISTIC_IFACE, "ReadValue", "a{sv}",
                               [device_options(device, offset)],
                               lambda value: ok("", dbus.Array(value, signature="y")),
                               lambda error: ok(failure(error), dbus.Array([], signature="y")))


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="s",
                     async_callbacks=("ok", "fail"))
def SubscribeApp(self, uuid, ok, fail):
    """StartNotify on the registered application's characteristic; answers as WriteToApp."""
    try:
        path = app_characteristic(self, uuid)
    except dbus.exceptions.DBusException as error:
        fail(error)
        return
    self.connection.call_async(self.app[0], path, CHARACTERISTIC_IFACE, "StartNotify", "", [],
                               lambda: ok(""), lambda error: ok(failure(error)))


@dbus.service.method(MOCK_IFACE, in_signature="ssq", out_signature="sq",
                     async_callbacks=("ok", "fail"))
def AcquireNotifyApp(self, uuid, device, mtu, ok, fail):
    """AcquireNotify on the registered application's characteristic for device `device` with
    exchanged MTU `mtu`, as bluetoothd calls it when that device enables notifications; keeps
    the socket and answers (error name or "", the MTU the application returned)."""
    try:
        path = app_characteristic(self, uuid)
    except dbus.exceptions.DBusException as error:
        fail(error)
        return
    options = device_options(device, 0)
    del options["offset"]
    options["mtu"] = dbus.UInt16(mtu)

    def acquired(fd, returned_mtu):
        sock = socket.socket(fileno=fd.take())
        sock.setblocking(False)
        self.notify_sockets[uuid.lower()] = sock
        ok("", returned_mtu)

    self.connection.call_async(self.app[0], path, CHARACTERISTIC_IFACE, "AcquireNotify",
                               "a{sv}", [options], acquired,
                               lambda error: ok(failure(error), dbus.UInt16(0)))


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="aay")
def Notifications(self, uuid):
    """Every packet waiting on the characteristic's notification socket, whole."""
    sock = self.notify_sockets[uuid.lower()]
    packets = []
    while True:
        try:
            packet = sock.recv(65536)
        except BlockingIOError:
            break
        if not packet:
            break
        packets.append(dbus.ByteArray(packet))
    return dbus.Array(packets, signature="ay")


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="")
def ReleaseNotifyApp(self, uuid):
    """Closes the notification socket, as bluetoothd does when the last subscriber has gone."""
    self.notify_sockets.pop(uuid.lower()).close()


@dbus.service.method(MOCK_IFACE, in_signature="ssasn", out_signature="s")
def AddPhone(self, address, name, services, rssi):
    """A remote LE device advertising `services`; the phone's service (the first of them, when
    given) has one characteristic, UUID `services[1]`. An `rssi` of 0 leaves the RSSI property
    out. Returns the device path."""
    path = bluez5.AddDevice(self, ADAPTER, address, name)
    device = mockobject.objects[path]
    # What its advertisement says, as bluetoothd reports it after creating the object.
    device.UpdateProperties(DEVICE_IFACE, {"UUIDs": dbus.Array(services[:1], signature="s")})
    if rssi == 0:
        del device.props[DEVICE_IFACE]["RSSI"]
        device.EmitSignal(dbus.PROPERTIES_IFACE, "PropertiesChanged", "sa{sv}as",
                          [DEVICE_IFACE, {}, ["RSSI"]])
    else:
        device.UpdateProperties(DEVICE_IFACE, {"RSSI": dbus.Int16(rssi)})
    add_handlers(device, DEVICE_IFACE, [Handlers.Connect, Handlers.Disconnect])
    device.refuse_connect = False
    device.written = []
    device.reads = []
    device.gatt = []
    if len(services) >= 2:
        service_path = path + "/service0010"
        device.gatt = [
            (service_path, {SERVICE_IFACE: {
                "UUID": dbus.String(services[0]), "Primary": dbus.Boolean(True),
                "Device": dbus.ObjectPath(path)}}),
            (service_path + "/char0011", {CHARACTERISTIC_IFACE: {
                "UUID": dbus.String(services[1]), "Service": dbus.ObjectPath(service_path),
                "Flags": dbus.Array(["read", "write"], signature="s"),
                "Value": dbus.Array([], signature="y")}}),
        ]
    return path


def phone(address):
    return mockobject.objects[ADAPTER_PATH + "/dev_" + address.replace(":", "_").upper()]


@dbus.service.method(MOCK_IFACE, in_signature="sb", out_signature="")
def RefuseConnect(_self, address, refuse):
    phone(address).refuse_connect = bool(refuse)


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="s")
def Written(_self, address):
    """Every write to the phone's characteristic so far, as JSON."""
    return json.dumps(phone(address).written)


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="u")
def WaitingReads(_self, address):
    return len(phone(address).reads)


@dbus.service.method(MOCK_IFACE, in_signature="say", out_signature="")
def AnswerRead(_self, address, value):
    """Answers the oldest waiting read of the phone's characteristic with `value`."""
    ok, _ = phone(address).reads.pop(0)
    ok(dbus.Array(value, signature="y"))


@dbus.service.method(MOCK_IFACE, in_signature="ss", out_signature="")
def FailRead(_self, address, message):
    _, fail = phone(address).reads.pop(0)
    fail(dbus.exceptions.DBusException(message, name="org.bluez.Error.Failed"))
