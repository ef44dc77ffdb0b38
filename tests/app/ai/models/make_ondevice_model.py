#!/usr/bin/python3
"""Writes one tiny ONNX model of the kinds the on-device tests need, made of
operators that OpenCV 4.6's importer takes (opset 13).

usage: make_ondevice_model.py KIND OUT.onnx [ARG]

style kinds, input RGB 0..1:
  style_nhwc [scale bias]  [1,H,W,3] -> (1 - x) * scale + bias, [1,H,W,3]
  style_nchw               [1,3,H,W] -> 1 - x, [1,3,H,W] (a 1x1 convolution,
                           so an interleaved input is refused)
  style_four               [1,H,W,3] -> [1,H,W,4] (x and its red again)
  style_square Q           [1,H,W,3] -> the top-left QxQ corner, flattened
                           to [1, 3*Q*Q]
matting kinds, input [1,3,H,W] in -1..1 (or ImageNet-normalised at 320):
  matte                    sigmoid(40 * mean of the channels): bright
                           pixels are the person, [1,1,H,W]
  matte_short N            the matte flattened and cut to N values
  cover_constant           [1,3,320,320] -> 0.5 everywhere
  cover_box X0 Y0 X1 Y1    [1,3,320,320] -> 1 inside the box, 0 outside
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def const(name, values, inits, dtype=np.float32):
    inits.append(numpy_helper.from_array(np.array(values, dtype=dtype), name))
    return name


def main():
    kind, out = sys.argv[1], sys.argv[2]
    args = [float(a) for a in sys.argv[3:]]
    nodes, inits = [], []
    nhwc = [1, "H", "W", 3]
    nchw = [1, 3, "H", "W"]
    if kind == "style_nhwc":
        scale, bias = (args + [1.0, 0.0])[:2] if args else (1.0, 0.0)
        nodes.append(helper.make_node("Mul", ["input", const("minus", [-scale], inits)], ["neg"]))
        nodes.append(helper.make_node("Add", ["neg", const("plus", [scale + bias], inits)], ["output"]))
        ins, outs = nhwc, nhwc
    elif kind == "style_nchw":
        weight = -np.eye(3, dtype=np.float32).reshape(3, 3, 1, 1)
        nodes.append(helper.make_node("Conv", ["input", const("w", weight, inits), const("b", [1, 1, 1], inits)],
                                      ["output"], kernel_shape=[1, 1]))
        ins, outs = nchw, nchw
    elif kind == "style_four":
        nodes.append(helper.make_node("Slice", ["input", const("s0", [0], inits, np.int64),
                                                const("s1", [1], inits, np.int64),
                                                const("sa", [3], inits, np.int64)], ["red"]))
        nodes.append(helper.make_node("Concat", ["input", "red"], ["output"], axis=3))
        ins, outs = nhwc, [1, "H", "W", 4]
    elif kind == "style_square":
        q = int(args[0])
        nodes.append(helper.make_node("Slice", ["input", const("s0", [0, 0], inits, np.int64),
                                                const("s1", [q, q], inits, np.int64),
                                                const("sa", [1, 2], inits, np.int64)], ["corner"]))
        nodes.append(helper.make_node("Reshape", ["corner", const("flat", [1, 3 * q * q], inits, np.int64)],
                                      ["output"]))
        ins, outs = nhwc, [1, 3 * q * q]
    elif kind in ("matte", "matte_short"):
        weight = np.full((1, 3, 1, 1), 40.0 / 3.0, dtype=np.float32)
        nodes.append(helper.make_node("Conv", ["input", const("w", weight, inits), const("b", [0], inits)],
                                      ["logit"], kernel_shape=[1, 1]))
        last = "output" if kind == "matte" else "soft"
        nodes.append(helper.make_node("Sigmoid", ["logit"], [last]))
        ins, outs = nchw, [1, 1, "H", "W"]
        if kind == "matte_short":
            n = int(args[0])
            nodes.append(helper.make_node("Reshape", ["soft", const("flat", [1, -1], inits, np.int64)], ["flat1"]))
            nodes.append(helper.make_node("Slice", ["flat1", const("s0", [0], inits, np.int64),
                                                    const("s1", [n], inits, np.int64),
                                                    const("sa", [1], inits, np.int64)], ["output"]))
            outs = [1, n]
    elif kind in ("cover_constant", "cover_box"):
        field = np.zeros((1, 1, 320, 320), dtype=np.float32)
        if kind == "cover_constant":
            field[:] = 0.5
        else:
            x0, y0, x1, y1 = (int(a) for a in args)
            field[0, 0, y0:y1, x0:x1] = 1.0
        weight = np.zeros((1, 3, 1, 1), dtype=np.float32)
        nodes.append(helper.make_node("Conv", ["input", const("w", weight, inits)], ["zero"], kernel_shape=[1, 1]))
        nodes.append(helper.make_node("Add", ["zero", const("field", field, inits)], ["output"]))
        ins, outs = [1, 3, 320, 320], [1, 1, 320, 320]
    else:
        sys.exit("unknown kind " + kind)
    graph = helper.make_graph(nodes, kind, [helper.make_tensor_value_info("input", TensorProto.FLOAT, ins)],
                              [helper.make_tensor_value_info("output", TensorProto.FLOAT, outs)],
                              initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, out)


if __name__ == "__main__":
    main()
