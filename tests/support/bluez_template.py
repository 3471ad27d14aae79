"""bluetoothd for tests: python-dbusmock's bluez5 objects with what they lack for LE.

Loaded with `python3 -m dbusmock --system --template bluez_template.py`. It has one powered
adapter "hci0" (address 00:01:02:03:04:05) that offers GattManager1 and LEAdvertisingManager1;
AddLEAdapter adds more, RemoveAdapter takes one away as unplugging it does.

As bluetoothd does, RegisterApplication reads the application's object tree and
RegisterAdvertisement reads the advertisement's properties before answering; the test gets
both back as JSON (Application, Advertisement, per adapter) and plays a remote device against
the registered application (WriteToApp, LongWriteToApp, ReadFromApp, SubscribeApp). Each adapter
keeps what was registered with it while it is switched off (its Powered property changed with
the mock's UpdateProperties) and refuses a second registration with AlreadyExists.
For a characteristic with NotifyAcquired it plays bluetoothd's socket side too: AcquireNotifyApp
takes the notification socket for the first subscribing device, JoinNotifyApp adds a further
subscriber (of which the application is not told), Notifications gives what a device received
on it (each copy cut to that device's MTU), ReleaseNotifyApp closes it.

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
        if adapter.app is not None:
            fail(dbus.exceptions.DBusException("Already registered",
                                               name="org.bluez.Error.AlreadyExists"))
            return

        def read(objects):
            adapter.app = (sender, str(application))
            adapter.app_tree = objects
            if adapter.power_off_before_reply:
                # The user switches Bluetooth off while the answer is on its way.
                adapter.power_off_before_reply = False
                adapter.UpdateProperties(ADAPTER_IFACE, {"Powered": dbus.Boolean(False)})
            ok()

        def failed(error):
            fail(dbus.exceptions.DBusException("No object manager: " + failure(error),
                                               name="org.bluez.Error.Failed"))

        adapter.connection.call_async(sender, application, OBJECT_MANAGER_IFACE,
                                      "GetManagedObjects", "", [], read, failed)

    @staticmethod
    @dbus.service.method(GATT_MANAGER_IFACE, in_signature="o", out_signature="")
    def UnregisterApplication(adapter, application):
        if adapter.app is None or adapter.app[1] != str(application):
            raise dbus.exceptions.DBusException("Not registered",
                                                name="org.bluez.Error.DoesNotExist")
        adapter.app = None

    @staticmethod
    @dbus.service.method(ADVERTISING_MANAGER_IFACE, in_signature="oa{sv}", out_signature="",
                         sender_keyword="sender", async_callbacks=("ok", "fail"))
    def RegisterAdvertisement(adapter, advertisement, _options, sender, ok, fail):
        if adapter.advertisement is not None:
            fail(dbus.exceptions.DBusException("Already registered",
                                               name="org.bluez.Error.AlreadyExists"))
            return

        def read(properties):
            adapter.advertisement = (sender, str(advertisement))
            adapter.advertisement_properties = properties
            ok()

        def failed(error):
            fail(dbus.exceptions.DBusException("No advertisement: " + failure(error),
                                               name="org.bluez.Error.InvalidArguments"))

        adapter.connection.call_async(sender, advertisement, dbus.PROPERTIES_IFACE, "GetAll",
                                      "s", [ADVERTISEMENT_IFACE], read, failed)

    @staticmethod
    @dbus.service.method(ADVERTISING_MANAGER_IFACE, in_signature="o", out_signature="")
    def UnregisterAdvertisement(adapter, advertisement):
        if adapter.advertisement is None or adapter.advertisement[1] != str(advertisement):
            raise dbus.exceptions.DBusException("Not registered",
                                                name="org.bluez.Error.DoesNotExist")
        adapter.advertisement = None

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


def add_le_adapter(mock, name, address, powered):
    """An adapter object that serves GATT and advertises, as bluetoothd has one per controller."""
    path = "/org/bluez/" + name
    mock.AddObject(path, ADAPTER_IFACE, {
        "Address": dbus.String(address),
        "AddressType": dbus.String("public"),
        "Name": dbus.String("kestran-test"),
        "Alias": dbus.String("kestran-test"),
        "Powered": dbus.Boolean(powered),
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
    adapter = mockobject.objects[path]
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
    adapter.app = None
    adapter.app_tree = None
    adapter.advertisement = None
    adapter.advertisement_properties = None
    adapter.power_off_before_reply = False
    return adapter


def load(mock, parameters):
    bluez5.load(mock, parameters)
    mock.notify_sockets = {}
    mock.notify_subscribers = {}
    mock.inboxes = {}
    # The main object is not in mockobject.objects yet, so bluez5.AddAdapter cannot run here.
    add_le_adapter(mock, ADAPTER, "00:01:02:03:04:05", True)


def adapter_named(name):
    path = "/org/bluez/" + name
    if path not in mockobject.objects:
        raise dbus.exceptions.DBusException("No adapter " + name,
                                            name="org.bluez.Mock.NoSuchAdapter")
    return mockobject.objects[path]


@dbus.service.method(MOCK_IFACE, in_signature="ssb", out_signature="")
def AddLEAdapter(self, name, address, powered):
    """Another adapter, after the ones there are, as plugging in a dongle adds one."""
    adapter = add_le_adapter(self, name, address, powered)
    self.EmitSignal(OBJECT_MANAGER_IFACE, "InterfacesAdded", "oa{sa{sv}}",
                    [dbus.ObjectPath(adapter.path), adapter.props])


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="")
def RemoveAdapter(self, name):
    """Takes an adapter away as unplugging it does: its advertisement is released, what was
    registered with it is gone, and the object with it."""
    adapter = adapter_named(name)
    if adapter.advertisement is not None:
        sender, path = adapter.advertisement
        self.connection.call_async(sender, path, ADVERTISEMENT_IFACE, "Release", "", [],
                                   None, None)
    interfaces = list(adapter.props.keys())
    self.RemoveObject(adapter.path)
    self.EmitSignal(OBJECT_MANAGER_IFACE, "InterfacesRemoved", "oas",
                    [dbus.ObjectPath(adapter.path), dbus.Array(interfaces, signature="s")])


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="")
def PowerOffBeforeRegistrationReply(_self, name):
    """The next RegisterApplication on the adapter is carried out, and the adapter is switched
    off just before its answer goes out."""
    adapter_named(name).power_off_before_reply = True


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="s")
def Application(_self, name):
    """The tree the adapter read at RegisterApplication, as JSON ("null" when none is
    registered)."""
    adapter = adapter_named(name)
    if adapter.app is None:
        return "null"
    return json.dumps(plain(adapter.app_tree))


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="s")
def Advertisement(_self, name):
    """The properties the adapter read at RegisterAdvertisement, as JSON ("null" when none)."""
    adapter = adapter_named(name)
    if adapter.advertisement is None:
        return "null"
    return json.dumps(plain(adapter.advertisement_properties))


def holder():
    """The adapter that holds an application, the first one bluetoothd lists."""
    for obj in list(mockobject.objects.values()):
        if getattr(obj, "app", None) is not None:
            return obj
    raise dbus.exceptions.DBusException("No application registered",
                                        name="org.bluez.Mock.NoApplication")


def app_characteristic(adapter, uuid):
    for path, interfaces in adapter.app_tree.items():
        properties = interfaces.get(CHARACTERISTIC_IFACE)
        if properties is not None and str(properties["UUID"]).lower() == uuid.lower():
            return path
    raise dbus.exceptions.DBusException("No characteristic " + uuid,
                                        name="org.bluez.Mock.NoSuchCharacteristic")


def app_target(uuid, fail):
    """The adapter that holds the application and the path of its characteristic `uuid`; None,
    once the call has been failed, when there is none."""
    try:
        adapter = holder()
        return adapter, app_characteristic(adapter, uuid)
    except dbus.exceptions.DBusException as error:
        fail(error)
        return None


def device_options(adapter, device, offset):
    # bluetoothd leaves the offset out when it is 0.
    options = {"device": dbus.ObjectPath(adapter.path + "/dev_" +
                                         device.replace(":", "_").upper()),
               "mtu": dbus.UInt16(185), "link": "LE"}
    if offset:
        options["offset"] = dbus.UInt16(offset)
    return options


@dbus.service.method(MOCK_IFACE, in_signature="sayqs", out_signature="s",
                     async_callbacks=("ok", "fail"))
def WriteToApp(self, uuid, value, offset, device, ok, fail):
    """Writes to the registered application's characteristic as device `device` would;
    answers the error name, or "" for success."""
    target = app_target(uuid, fail)
    if target is None:
        return
    adapter, path = target
    options = device_options(adapter, device, offset)
    options["type"] = "request"
    self.connection.call_async(adapter.app[0], path, CHARACTERISTIC_IFACE, "WriteValue",
                               "aya{sv}", [dbus.Array(value, signature="y"), options],
                               lambda: ok(""), lambda error: ok(failure(error)))


@dbus.service.method(MOCK_IFACE, in_signature="saqaays", out_signature="s",
                     async_callbacks=("ok", "fail"))
def LongWriteToApp(self, uuid, offsets, pieces, device, ok, fail):
    """A long write of device `device`: Prepare Write requests of `pieces` at `offsets`, in that
    order, then Execute Write. As bluetoothd does, a piece that continues the first queued one
    is joined to it, and the queue is then written one WriteValue ("reliable", with its offset)
    after the other, each once the application has answered the one before. Answers as
    WriteToApp, once the Execute Write is over."""
    target = app_target(uuid, fail)
    if target is None:
        return
    adapter, path = target
    queue = []
    for offset, piece in zip(offsets, pieces):
        first = queue[0] if queue else None
        if first is not None and first[0] + len(first[1]) == offset:
            first[1].extend(int(b) for b in piece)
        else:
            queue.append([int(offset), [int(b) for b in piece]])

    def write_next(error=None):
        if error is not None:
            ok(failure(error))
            return
        if not queue:
            ok("")
            return
        offset, piece = queue.pop(0)
        options = device_options(adapter, device, offset)
        options["type"] = "reliable"
        self.connection.call_async(adapter.app[0], path, CHARACTERISTIC_IFACE, "WriteValue",
                                   "aya{sv}", [dbus.Array(piece, signature="y"), options],
                                   write_next, write_next)

    write_next()


@dbus.service.method(MOCK_IFACE, in_signature="sqs", out_signature="say",
                     async_callbacks=("ok", "fail"))
def ReadFromApp(self, uuid, offset, device, ok, fail):
    """Reads the registered application's characteristic; answers (error name or "", value)."""
    target = app_target(uuid, fail)
    if target is None:
        return
    adapter, path = target
    self.connection.call_async(adapter.app[0], path, CHARACTERISTIC_IFACE, "ReadValue", "a{sv}",
                               [device_options(adapter, device, offset)],
                               lambda value: ok("", dbus.Array(value, signature="y")),
                               lambda error: ok(failure(error), dbus.Array([], signature="y")))


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="s",
                     async_callbacks=("ok", "fail"))
def SubscribeApp(self, uuid, ok, fail):
    """StartNotify on the registered application's characteristic; answers as WriteToApp."""
    target = app_target(uuid, fail)
    if target is None:
        return
    adapter, path = target
    self.connection.call_async(adapter.app[0], path, CHARACTERISTIC_IFACE, "StartNotify", "",
                               [], lambda: ok(""), lambda error: ok(failure(error)))


@dbus.service.method(MOCK_IFACE, in_signature="ssq", out_signature="sq",
                     async_callbacks=("ok", "fail"))
def AcquireNotifyApp(self, uuid, device, mtu, ok, fail):
    """AcquireNotify on the registered application's characteristic for device `device` with
    exchanged MTU `mtu`, as bluetoothd calls it when the first device enables notifications;
    keeps the socket and answers (error name or "", the MTU the application returned)."""
    target = app_target(uuid, fail)
    if target is None:
        return
    adapter, path = target
    options = device_options(adapter, device, 0)
    options["mtu"] = dbus.UInt16(mtu)

    def acquired(fd, returned_mtu):
        sock = socket.socket(fileno=fd.take())
        sock.setblocking(False)
        self.notify_sockets[uuid.lower()] = sock
        self.notify_subscribers[uuid.lower()] = {device: int(mtu)}
        self.inboxes[uuid.lower()] = {device: []}
        ok("", returned_mtu)

    self.connection.call_async(adapter.app[0], path, CHARACTERISTIC_IFACE, "AcquireNotify",
                               "a{sv}", [options], acquired,
                               lambda error: ok(failure(error), dbus.UInt16(0)))


@dbus.service.method(MOCK_IFACE, in_signature="ssq", out_signature="")
def JoinNotifyApp(self, uuid, device, mtu):
    """A further device enables notifications on a characteristic whose socket bluetoothd
    already holds: bluetoothd only adds it to the devices it sends to."""
    self.notify_subscribers[uuid.lower()][device] = int(mtu)
    self.inboxes[uuid.lower()][device] = []


@dbus.service.method(MOCK_IFACE, in_signature="ss", out_signature="aay")
def Notifications(self, uuid, device):
    """What device `device` received on the characteristic since the last call: bluetoothd
    reads each packet of the socket into a 512-byte buffer and sends every subscribed device
    its own copy, cut to that device's MTU less the three bytes of the ATT header."""
    uuid = uuid.lower()
    sock = self.notify_sockets[uuid]
    while True:
        try:
            packet = sock.recv(512)
        except BlockingIOError:
            break
        if not packet:
            break
        for subscriber, mtu in self.notify_subscribers[uuid].items():
            self.inboxes[uuid][subscriber].append(dbus.ByteArray(packet[:mtu - 3]))
    received = self.inboxes[uuid][device]
    self.inboxes[uuid][device] = []
    return dbus.Array(received, signature="ay")


@dbus.service.method(MOCK_IFACE, in_signature="s", out_signature="")
def ReleaseNotifyApp(self, uuid):
    """Closes the notification socket, as bluetoothd does when the last subscriber has gone."""
    self.notify_sockets.pop(uuid.lower()).close()
    self.notify_subscribers.pop(uuid.lower())
    self.inboxes.pop(uuid.lower())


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
