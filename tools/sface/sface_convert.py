#!/usr/bin/python3
"""Converts an ONNX face-embedding network into KESTRAN's model pair "sface.json" + "sface.bin".

The network is made of Sub, Mul, Conv, BatchNormalization, PRelu, Relu, Dropout, Flatten, Gemm,
Add, MaxPool, AveragePool, GlobalAveragePool and Pad from a 1 x 3 x 112 x 112 input to 128 values.
Weights (initializers and Constant nodes) go into "sface.bin" as little-endian float32, each
tensor once, in order of first use; the pads of a Pad node become its "pads" attribute.

    /usr/bin/python3 tools/sface/sface_convert.py model.onnx OUTDIR
"""

import json
import os
import sys

import numpy as np
import onnx
from onnx import numpy_helper

SUPPORTED = {"Sub", "Mul", "Conv", "BatchNormalization", "PRelu", "Relu", "Dropout", "Flatten",
             "Gemm", "Add", "MaxPool", "AveragePool", "GlobalAveragePool", "Pad"}
# Operators whose inputs are all tensors of the run, none a weight.
DATA_ONLY = {"Add"}


class ConversionError(Exception):
    pass


def attribute_value(attr):
    kind = attr.type
    if kind == onnx.AttributeProto.INT:
        return int(attr.i)
    if kind == onnx.AttributeProto.FLOAT:
        return float(attr.f)
    if kind == onnx.AttributeProto.INTS:
        return [int(v) for v in attr.ints]
    if kind == onnx.AttributeProto.STRING and attr.name == "auto_pad" and attr.s in (b"", b"NOTSET"):
        return None  # the default; nothing to carry
    if kind == onnx.AttributeProto.STRING and attr.name == "mode" and attr.s == b"constant":
        return None  # Pad's default
    raise ConversionError(f"attribute {attr.name!r} of type {onnx.AttributeProto.AttributeType.Name(kind)} is not supported")


def convert(model):
    graph = model.graph
    constants = {t.name: numpy_helper.to_array(t) for t in graph.initializer}
    nodes = []
    for node in graph.node:
        if node.op_type == "Constant":
            value = next((a for a in node.attribute if a.name == "value"), None)
            if value is None:
                raise ConversionError(f"Constant node {node.name!r} without a tensor value")
            constants[node.output[0]] = numpy_helper.to_array(value.t)
            continue
        if node.op_type not in SUPPORTED:
            raise ConversionError(f"operator {node.op_type!r} (node {node.name!r}) is not supported")
        attrs = {}
        for attr in node.attribute:
            value = attribute_value(attr)
            if value is not None:
                attrs[attr.name] = value
        inputs = list(node.input)
        if node.op_type == "Pad" and len(inputs) > 1:
            if inputs[1] not in constants or (len(inputs) > 2 and inputs[2]):
                raise ConversionError(f"Pad node {node.name!r}: pads must be a constant, without a value input")
            attrs["pads"] = [int(v) for v in constants[inputs[1]].reshape(-1)]
            inputs = inputs[:1]
        nodes.append({"op": node.op_type, "in": inputs, "out": list(node.output), "attrs": attrs})

    inputs = [i.name for i in graph.input if i.name not in constants]
    if len(inputs) != 1:
        raise ConversionError(f"expected one data input, found {inputs}")
    if len(graph.output) < 1:
        raise ConversionError("the graph has no output")

    tensors = {}
    blobs = []
    offset = 0
    for node in nodes:
        if node["op"] in DATA_ONLY:
            continue
        for name in node["in"][1:]:
            if not name or name in tensors:
                continue
            if name not in constants:
                raise ConversionError(f"weight {name!r} of a {node['op']} node is not a constant")
            values = np.ascontiguousarray(constants[name], dtype="<f4")
            tensors[name] = {"dims": [int(d) for d in values.shape], "offset": offset, "count": int(values.size)}
            blobs.append(values.reshape(-1))
            offset += values.size
    meta = {"input": inputs[0], "output": graph.output[0].name, "nodes": nodes, "tensors": tensors}
    weights = np.concatenate(blobs) if blobs else np.zeros(0, dtype="<f4")
    return meta, weights.astype("<f4")


def write_pair(meta, weights, outdir):
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "sface.json"), "w", encoding="utf-8") as f:
        json.dump(meta, f, separators=(",", ":"))
    weights.astype("<f4").tofile(os.path.join(outdir, "sface.bin"))


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        meta, weights = convert(onnx.load(argv[1]))
    except (ConversionError, OSError, onnx.onnx_cpp2py_export.checker.ValidationError) as e:
        print(f"sface_convert: {e}", file=sys.stderr)
        return 1
    write_pair(meta, weights, argv[2])
    print(f"{argv[2]}: {len(meta['nodes'])} nodes, {len(meta['tensors'])} tensors, {weights.size} weights")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
