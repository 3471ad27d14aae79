#!/usr/bin/python3
"""Generates ONNX test networks of the face embedder's kind, with random weights, and their
KESTRAN model pairs (sface.json + sface.bin) beside them.

    make_net.py mobilenet OUTDIR [--seed N]   the benchmark network: a MobileNet-style chain at
                                              112 x 112, 32 to 1024 channels, Gemm 50176 x 128
    make_net.py small OUTDIR                  small networks that cover every operator and
                                              attribute the runtime honours (the tests' fixtures)

Each network NAME gives OUTDIR/NAME.onnx, OUTDIR/NAME/sface.{json,bin} and OUTDIR/NAME.opencv.onnx
(the same network in the form OpenCV 4.6 can read: Gemm with transB 1 only).
"""

import argparse
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sface_convert  # noqa: E402

SIDE = 112
EMBEDDING = 128


class Chain:
    """A single chain of nodes from the image input to the output, with its weights."""

    def __init__(self, rng):
        self.rng = rng
        self.nodes = []
        self.weights = []
        self.current = "input"
        self.shape = (3, SIDE, SIDE)
        self.macs = 0
        self.count = 0

    def _name(self, kind):
        self.count += 1
        return f"{kind}{self.count}"

    def _weight(self, kind, values):
        name = self._name(kind)
        self.weights.append(numpy_helper.from_array(np.asarray(values, dtype=np.float32), name))
        return name

    def _node(self, op, weights, **attrs):
        out = self._name(op.lower())
        self.nodes.append(helper.make_node(op, [self.current] + weights, [out], **attrs))
        self.current = out

    def scalar(self, op, value):
        self._node(op, [self._weight("k", np.array([value]))])

    def conv(self, out_ch, kernel=3, stride=1, pad=1, group=1, bias=True):
        c, h, w = self.shape
        fan_in = c // group * kernel * kernel
        weight = self.rng.normal(0, np.sqrt(2.0 / fan_in), (out_ch, c // group, kernel, kernel))
        inputs = [self._weight("w", weight)]
        if bias:
            inputs.append(self._weight("b", self.rng.normal(0, 0.1, out_ch)))
        self._node("Conv", inputs, kernel_shape=[kernel, kernel], strides=[stride, stride],
                   pads=[pad] * 4, group=group)
        oh = (h + 2 * pad - kernel) // stride + 1
        ow = (w + 2 * pad - kernel) // stride + 1
        self.macs += out_ch * oh * ow * fan_in
        self.shape = (out_ch, oh, ow)

    def batch_norm(self, epsilon=None):
        c = self.shape[0]
        params = [self.rng.uniform(0.5, 1.5, c), self.rng.normal(0, 0.1, c),
                  self.rng.normal(0, 0.1, c), self.rng.uniform(0.5, 1.5, c)]
        attrs = {} if epsilon is None else {"epsilon": epsilon}
        self._node("BatchNormalization", [self._weight("bn", p) for p in params], **attrs)

    def prelu(self, shared=False):
        c = self.shape[0]
        slope = np.array([0.25]) if shared else self.rng.uniform(0.05, 0.4, (c, 1, 1))
        self._node("PRelu", [self._weight("slope", slope)])

    def dropout(self):
        self._node("Dropout", [], ratio=0.5)

    def per_channel(self, op, values):
        self._node(op, [self._weight("k", np.asarray(values).reshape(1, -1, 1, 1))])

    def relu(self):
        self._node("Relu", [])

    def pool(self, op, kernel, stride, pad=0, **attrs):
        c, h, w = self.shape
        self._node(op, [], kernel_shape=[kernel, kernel], strides=[stride, stride], pads=[pad] * 4,
                   **attrs)
        self.shape = (c, (h + 2 * pad - kernel) // stride + 1, (w + 2 * pad - kernel) // stride + 1)

    def global_average(self):
        self._node("GlobalAveragePool", [])
        self.shape = (self.shape[0], 1, 1)

    def pad(self, channels=0, side=0):
        c, h, w = self.shape
        pads = self._name("pads")
        self.weights.append(numpy_helper.from_array(
            np.array([0, 0, 0, 0, 0, channels, side, side], dtype=np.int64), pads))
        self.nodes.append(helper.make_node("Pad", [self.current, pads], [self._name("pad")], mode="constant"))
        self.current = self.nodes[-1].output[0]
        self.shape = (c + channels, h + side, w + side)

    def fork(self):
        """The current tensor and shape, to add back later."""
        return self.current, self.shape

    def add(self, other):
        name, shape = other
        if shape != self.shape:
            raise ValueError(f"adding {shape} to {self.shape}")
        self._node("Add", [])
        self.nodes[-1].input.append(name)

    def flatten(self):
        self._node("Flatten", [], axis=1)
        self.shape = (int(np.prod(self.shape)), 1, 1)

    def gemm(self, out_len, trans_b=True, bias=True):
        n = self.shape[0]
        scale = np.sqrt(1.0 / n)
        b = self.rng.normal(0, scale, (out_len, n) if trans_b else (n, out_len))
        inputs = [self._weight("fc", b)]
        if bias:
            inputs.append(self._weight("fcb", self.rng.normal(0, 0.1, out_len)))
        self._node("Gemm", inputs, transB=1 if trans_b else 0)
        self.macs += n * out_len
        self.shape = (out_len, 1, 1)

    def model(self):
        graph = helper.make_graph(
            self.nodes, "kestran_test_net",
            [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
            [helper.make_tensor_value_info(self.current, TensorProto.FLOAT, [1, EMBEDDING])],
            initializer=self.weights)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
        model.ir_version = 6
        onnx.checker.check_model(model)
        return model


def mobilenet(rng):
    net = Chain(rng)
    net.scalar("Sub", 127.5)
    net.scalar("Mul", 0.0078125)
    net.conv(32, stride=1, bias=False)
    net.batch_norm()
    net.prelu()
    for out_ch, stride in [(64, 1), (128, 2), (128, 1), (256, 2), (256, 1), (512, 2),
                           (512, 1), (512, 1), (512, 1), (512, 1), (512, 1), (1024, 2), (1024, 1)]:
        net.conv(net.shape[0], stride=stride, group=net.shape[0], bias=False)
        net.batch_norm()
        net.prelu()
        net.conv(out_ch, kernel=1, pad=0, bias=False)
        net.batch_norm()
        net.prelu()
    net.flatten()
    net.gemm(EMBEDDING)
    return net


def small_nets(rng):
    """Every operator and attribute the runtime honours, small enough for a test."""
    a = Chain(rng)
    a.scalar("Sub", 127.5)
    a.scalar("Mul", 0.0078125)
    a.conv(8, kernel=3, stride=2, pad=1)          # 8 x 56 x 56, strides and pads
    a.batch_norm(epsilon=1e-3)
    a.prelu()
    a.conv(8, kernel=3, stride=1, pad=1, group=8)  # depthwise
    a.batch_norm()
    a.prelu(shared=True)
    a.conv(12, kernel=1, pad=0, group=2)           # grouped 1 x 1
    a.dropout()
    a.conv(16, kernel=5, stride=3, pad=2, bias=False)  # 16 x 19 x 19
    a.prelu()
    a.conv(16, kernel=3, stride=2, pad=0, group=4)      # 16 x 9 x 9
    a.flatten()
    a.gemm(EMBEDDING, trans_b=True)

    r = Chain(rng)                                 # the face descriptor's kinds of layer
    r.per_channel("Sub", [122.8, 117.0, 104.3])
    r.scalar("Mul", 1 / 255)
    r.conv(8, kernel=7, stride=2, pad=0)           # 8 x 53 x 53
    r.relu()
    r.pool("MaxPool", 3, 2)                        # 8 x 26 x 26
    x = r.fork()
    r.conv(8)
    r.relu()
    r.conv(8)
    r.add(x)                                       # residual
    r.relu()
    x = r.fork()
    r.conv(16, stride=2, pad=0)                    # 16 x 12 x 12
    r.relu()
    r.conv(16)
    r.pad(side=1)                                  # 16 x 13 x 13
    y = r.fork()
    r.current, r.shape = x
    r.pool("AveragePool", 2, 2)                    # 8 x 13 x 13
    r.pad(channels=8)                              # 16 x 13 x 13
    r.add(y)
    r.relu()
    r.pool("AveragePool", 3, 2, pad=1)             # 16 x 7 x 7, padding left out
    r.pool("MaxPool", 3, 1, pad=1)                 # padded max pool
    r.global_average()
    r.flatten()
    r.gemm(EMBEDDING, trans_b=True)

    b = Chain(rng)
    b.conv(4, kernel=7, stride=4, pad=3)           # 4 x 28 x 28
    b.batch_norm()
    b.conv(4, kernel=3, stride=2, pad=1, group=4)  # depthwise with stride 2: 4 x 14 x 14
    b.prelu()
    b.flatten()
    b.gemm(EMBEDDING, trans_b=False, bias=True)
    return {"mixed": a, "transposed": b, "residual": r}


def with_gemm_transposed(model):
    """The same network with every transB 0 Gemm written as transB 1 over the transposed weight:
    OpenCV 4.6 cannot run a Gemm with transB 0."""
    model = onnx.ModelProto.FromString(model.SerializeToString())
    weights = {t.name: t for t in model.graph.initializer}
    for node in model.graph.node:
        if node.op_type != "Gemm":
            continue
        trans_b = next((a for a in node.attribute if a.name == "transB"), None)
        if trans_b is None or trans_b.i == 0:
            b = weights[node.input[1]]
            b.CopyFrom(numpy_helper.from_array(numpy_helper.to_array(b).T.copy(), b.name))
            if trans_b is None:
                node.attribute.append(helper.make_attribute("transB", 1))
            else:
                trans_b.i = 1
    return model


def write(net, outdir, name):
    model = net.model()
    os.makedirs(outdir, exist_ok=True)
    onnx.save(model, os.path.join(outdir, f"{name}.onnx"))
    onnx.save(with_gemm_transposed(model), os.path.join(outdir, f"{name}.opencv.onnx"))
    meta, weights = sface_convert.convert(model)
    sface_convert.write_pair(meta, weights, os.path.join(outdir, name))
    print(f"{name}: multiply-adds {net.macs}, weights {weights.size}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["mobilenet", "small"])
    parser.add_argument("outdir")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    if args.kind == "mobilenet":
        write(mobilenet(rng), args.outdir, "mobilenet")
    else:
        for name, net in small_nets(rng).items():
            write(net, args.outdir, name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
