#!/usr/bin/python3
"""Converts the 128-value ResNet face descriptor of the npm package @vladmandic/face-api (its
"face_recognition_model" weights in TensorFlow.js form) into KESTRAN's model pair
"descriptor.json" + "descriptor.bin", with the SHA-256 of both in "descriptor.sha256", and
optionally into an ONNX file of the same network.

    descriptor_convert.py MANIFEST WEIGHTS OUTDIR [--onnx FILE]

MANIFEST is face_recognition_model-weights_manifest.json, WEIGHTS face_recognition_model.bin.
Quantised tensors (uint8 with a scale and a minimum per tensor in the manifest) are dequantised to
float32 as value = q * scale + min.

The network (150 x 150 RGB chip, values 0...255, to 128 values): subtract the mean colour,
divide by 255; a 7 x 7 convolution with stride 2 and ReLU; a 3 x 3 max pool with stride 2;
residual blocks of 32, 64, 128 and 256 channels, each two 3 x 3 convolutions, where a block that
halves the side adds a 2 x 2 average pool of its input (zeros for the missing channels, the
convolution's output padded with zeros to the pool's side); the mean over the positions; a fully
connected layer of 256 x 128. Each convolution of the package is followed by its bias and a
per-channel scale layer; KESTRAN's pair folds both into the convolution, the ONNX file keeps them
as separate Mul and Add nodes, so that running both checks the folding.
"""

import argparse
import hashlib
import json
import os
import sys

import numpy as np

SIDE = 150
MEAN_RGB = [122.782, 117.001, 104.298]
# The blocks in order: name, whether it halves the side.
BLOCKS = [("conv32_1", False), ("conv32_2", False), ("conv32_3", False),
          ("conv64_down", True), ("conv64_1", False), ("conv64_2", False), ("conv64_3", False),
          ("conv128_down", True), ("conv128_1", False), ("conv128_2", False),
          ("conv256_down", True), ("conv256_1", False), ("conv256_2", False),
          ("conv256_down_out", True)]
BYTES = {"float32": 4, "uint8": 1, "uint16": 2}
# The SHA-256 of the pair, written beside it.
RECORD = "descriptor.sha256"
# The package's whole weight file: checked before anything is read from it.
MAX_WEIGHT_BYTES = 64 << 20


class ConversionError(Exception):
    pass


def read_weights(manifest_path, weights_path):
    """The manifest's tensors by name, as float32 arrays in their TensorFlow.js shapes."""
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    if not isinstance(manifest, list) or len(manifest) != 1:
        raise ConversionError("the manifest must hold one weight group")
    size = os.path.getsize(weights_path)
    if size > MAX_WEIGHT_BYTES:
        raise ConversionError(f"{weights_path}: {size} bytes, more than any model of this kind")
    with open(weights_path, "rb") as f:
        data = f.read()
    tensors = {}
    at = 0
    for entry in manifest[0]["weights"]:
        name, shape, dtype = entry["name"], [int(d) for d in entry["shape"]], entry["dtype"]
        if dtype != "float32":
            raise ConversionError(f"{name}: dtype {dtype} is not supported")
        count = int(np.prod(shape))
        quant = entry.get("quantization")
        stored = quant["dtype"] if quant else "float32"
        if stored not in BYTES:
            raise ConversionError(f"{name}: stored as {stored}, not supported")
        length = count * BYTES[stored]
        if at + length > len(data):
            raise ConversionError(f"{name}: past the end of the weight file")
        raw = np.frombuffer(data, dtype={"float32": "<f4", "uint8": "u1", "uint16": "<u2"}[stored],
                            count=count, offset=at)
        at += length
        if quant:
            values = raw.astype(np.float64) * float(quant["scale"]) + float(quant["min"])
        else:
            values = raw.astype(np.float64)
        values = values.astype(np.float32).reshape(shape)
        if not np.all(np.isfinite(values)):
            raise ConversionError(f"{name}: values that are not finite")
        tensors[name] = values
    if at != len(data):
        raise ConversionError(f"the weight file holds {len(data) - at} bytes that no tensor names")
    return tensors


def conv_params(tensors, prefix, in_ch, out_ch, kernel):
    """(filters as O x I x kH x kW, bias, scale, shift) of one convolution layer."""
    names = [f"{prefix}/conv/filters", f"{prefix}/conv/bias", f"{prefix}/scale/weights",
             f"{prefix}/scale/biases"]
    for n in names:
        if n not in tensors:
            raise ConversionError(f"tensor {n} is missing")
    filters = tensors[names[0]]
    if filters.shape != (kernel, kernel, in_ch, out_ch):
        raise ConversionError(f"{names[0]}: shape {filters.shape}, expected {(kernel, kernel, in_ch, out_ch)}")
    rest = [tensors[n] for n in names[1:]]
    for n, v in zip(names[1:], rest):
        if v.shape != (out_ch,):
            raise ConversionError(f"{n}: shape {v.shape}, expected {(out_ch,)}")
    return (np.ascontiguousarray(filters.transpose(3, 2, 0, 1)),) + tuple(rest)


def side_after(side, kernel, stride, pad):
    return (side + 2 * pad - kernel) // stride + 1


class Graph:
    """The network as a list of layers; written as KESTRAN's pair or as ONNX."""

    def __init__(self, tensors):
        self.layers = []
        used = set()

        def conv(prefix, in_ch, out_ch, kernel, stride, pad, relu):
            p = conv_params(tensors, prefix, in_ch, out_ch, kernel)
            used.update(f"{prefix}/{k}" for k in ("conv/filters", "conv/bias", "scale/weights", "scale/biases"))
            return {"kind": "conv", "name": prefix, "params": p, "stride": stride, "pad": pad,
                    "kernel": kernel, "relu": relu}

        ch, side = 32, side_after(SIDE, 7, 2, 0)
        self.layers.append(conv("conv32_down", 3, 32, 7, 2, 0, True))
        self.layers.append({"kind": "maxpool", "kernel": 3, "stride": 2})
        side = side_after(side, 3, 2, 0)
        for name, down in BLOCKS:
            out_ch = int(name[4:7].rstrip("_"))
            if down:
                conv_side = side_after(side, 3, 2, 0)
                pool_side = side_after(side, 2, 2, 0)
                if pool_side - conv_side not in (0, 1):
                    raise ConversionError(f"{name}: sides {conv_side} and {pool_side} do not fit")
                self.layers.append({"kind": "down", "name": name,
                                    "conv1": conv(f"{name}/conv1", ch, out_ch, 3, 2, 0, True),
                                    "conv2": conv(f"{name}/conv2", out_ch, out_ch, 3, 1, 1, False),
                                    "pad_side": pool_side - conv_side, "pad_channels": out_ch - ch})
                side = pool_side
            else:
                self.layers.append({"kind": "residual", "name": name,
                                    "conv1": conv(f"{name}/conv1", ch, out_ch, 3, 1, 1, True),
                                    "conv2": conv(f"{name}/conv2", out_ch, out_ch, 3, 1, 1, False)})
            ch = out_ch
        if "fc" not in tensors or tensors["fc"].shape != (ch, 128):
            raise ConversionError("tensor fc is missing or not 256 x 128")
        used.add("fc")
        self.fc = tensors["fc"]
        unused = sorted(set(tensors) - used)
        if unused:
            raise ConversionError(f"tensors that the network does not use: {unused}")


class PairWriter:
    """KESTRAN's graph JSON and float32 weights; bias and scale folded into each convolution."""

    def __init__(self):
        self.nodes, self.tensors, self.blobs, self.offset, self.count = [], {}, [], 0, 0

    def name(self, kind):
        self.count += 1
        return f"{kind}{self.count}"

    def tensor(self, values):
        values = np.ascontiguousarray(values, dtype="<f4")
        name = self.name("t")
        self.tensors[name] = {"dims": [int(d) for d in values.shape], "offset": self.offset,
                              "count": int(values.size)}
        self.blobs.append(values.reshape(-1))
        self.offset += values.size
        return name

    def node(self, op, inputs, weights=(), **attrs):
        out = self.name(op.lower())
        self.nodes.append({"op": op, "in": list(inputs) + list(weights), "out": [out], "attrs": attrs})
        return out

    def conv(self, x, layer):
        w, b, s, t = layer["params"]
        folded = w * s[:, None, None, None]
        bias = b * s + t
        k, p = layer["kernel"], layer["pad"]
        y = self.node("Conv", [x], [self.tensor(folded), self.tensor(bias)], kernel_shape=[k, k],
                      strides=[layer["stride"]] * 2, pads=[p] * 4)
        return self.node("Relu", [y]) if layer["relu"] else y

    def write(self, graph, outdir):
        x = self.node("Sub", ["image"], [self.tensor(np.array(MEAN_RGB).reshape(3, 1, 1))])
        x = self.node("Mul", [x], [self.tensor(np.array([1.0 / 255]))])
        for layer in graph.layers:
            if layer["kind"] == "conv":
                x = self.conv(x, layer)
            elif layer["kind"] == "maxpool":
                k, s = layer["kernel"], layer["stride"]
                x = self.node("MaxPool", [x], kernel_shape=[k, k], strides=[s, s])
            else:
                y = self.conv(self.conv(x, layer["conv1"]), layer["conv2"])
                skip = x
                if layer["kind"] == "down":
                    if layer["pad_side"]:
                        d = layer["pad_side"]
                        y = self.node("Pad", [y], pads=[0, 0, 0, 0, 0, 0, d, d])
                    skip = self.node("AveragePool", [x], kernel_shape=[2, 2], strides=[2, 2])
                    if layer["pad_channels"]:
                        skip = self.node("Pad", [skip], pads=[0, 0, 0, 0, 0, layer["pad_channels"], 0, 0])
                x = self.node("Relu", [self.node("Add", [y, skip])])
        x = self.node("Flatten", [self.node("GlobalAveragePool", [x])], axis=1)
        x = self.node("Gemm", [x], [self.tensor(graph.fc)], transB=0)
        meta = {"input": "image", "output": x, "nodes": self.nodes, "tensors": self.tensors}
        os.makedirs(outdir, exist_ok=True)
        record = os.path.join(outdir, RECORD)
        # A pair half written never matches a record: the old one goes first.
        if os.path.lexists(record):
            os.remove(record)
        # Each file is written beside its name and renamed into place, so that whatever stood
        # there (a link, a FIFO that would never be read) is replaced, not written through.
        with open(os.path.join(outdir, "descriptor.json.part"), "w", encoding="utf-8") as f:
            json.dump(meta, f, separators=(",", ":"))
        np.concatenate(self.blobs).astype("<f4").tofile(os.path.join(outdir, "descriptor.bin.part"))
        for name in ("descriptor.json", "descriptor.bin"):
            os.replace(os.path.join(outdir, name + ".part"), os.path.join(outdir, name))
        write_record(outdir, ["descriptor.json", "descriptor.bin"])
        return len(self.nodes), self.offset


def write_record(outdir, names):
    """The SHA-256 of each file as written, in the form `sha256sum --check` reads, so that the
    loader and the install script can tell an altered pair from the one converted here."""
    lines = []
    for name in names:
        digest = hashlib.sha256()
        with open(os.path.join(outdir, name), "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        lines.append(f"{digest.hexdigest()}  {name}\n")
    path = os.path.join(outdir, RECORD)
    with open(path + ".part", "w", encoding="ascii") as f:
        f.writelines(lines)
    os.replace(path + ".part", path)


def write_onnx(graph, path):
    """The network as the package runs it, in the ONNX form OpenCV's DNN module reads."""
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    nodes, inits = [], []
    count = [0]

    def name(kind):
        count[0] += 1
        return f"{kind}{count[0]}"

    def const(values, dtype=np.float32):
        n = name("c")
        inits.append(numpy_helper.from_array(np.asarray(values, dtype=dtype), n))
        return n

    def node(op, inputs, **attrs):
        out = name(op.lower())
        nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out

    def conv(x, layer):
        w, b, s, t = layer["params"]
        k, p = layer["kernel"], layer["pad"]
        y = node("Conv", [x, const(w), const(b)], kernel_shape=[k, k], strides=[layer["stride"]] * 2,
                 pads=[p] * 4)
        y = node("Add", [node("Mul", [y, const(s.reshape(1, -1, 1, 1))]), const(t.reshape(1, -1, 1, 1))])
        return node("Relu", [y]) if layer["relu"] else y

    def pad(x, pads):
        return node("Pad", [x, const(pads, np.int64)], mode="constant")

    x = node("Sub", ["image", const(np.array(MEAN_RGB).reshape(1, 3, 1, 1))])
    x = node("Div", [x, const(np.array([255.0]))])
    for layer in graph.layers:
        if layer["kind"] == "conv":
            x = conv(x, layer)
        elif layer["kind"] == "maxpool":
            k, s = layer["kernel"], layer["stride"]
            x = node("MaxPool", [x], kernel_shape=[k, k], strides=[s, s])
        else:
            y = conv(conv(x, layer["conv1"]), layer["conv2"])
            skip = x
            if layer["kind"] == "down":
                if layer["pad_side"]:
                    d = layer["pad_side"]
                    y = pad(y, [0, 0, 0, 0, 0, 0, d, d])
                skip = node("AveragePool", [x], kernel_shape=[2, 2], strides=[2, 2])
                if layer["pad_channels"]:
                    skip = pad(skip, [0, 0, 0, 0, 0, layer["pad_channels"], 0, 0])
            x = node("Relu", [node("Add", [y, skip])])
    x = node("Flatten", [node("GlobalAveragePool", [x])], axis=1)
    # OpenCV 4.6 runs a Gemm only with transB 1.
    x = node("Gemm", [x, const(np.ascontiguousarray(graph.fc.T))], transB=1)
    model = helper.make_model(
        helper.make_graph(nodes, "face_descriptor",
                          [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
                          [helper.make_tensor_value_info(x, TensorProto.FLOAT, [1, 128])],
                          initializer=inits),
        opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    onnx.save(model, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("manifest")
    parser.add_argument("weights")
    parser.add_argument("outdir")
    parser.add_argument("--onnx", help="also write the network as this ONNX file")
    args = parser.parse_args(argv[1:])
    try:
        graph = Graph(read_weights(args.manifest, args.weights))
        nodes, values = PairWriter().write(graph, args.outdir)
        if args.onnx:
            write_onnx(graph, args.onnx)
    except (ConversionError, OSError, KeyError, TypeError, ValueError) as e:
        print(f"descriptor_convert: {e}", file=sys.stderr)
        return 1
    print(f"{args.outdir}: {nodes} nodes, {values} weights")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
