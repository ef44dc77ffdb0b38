#!/usr/bin/python3
"""Writes a tiny ONNX model shaped like UltraFace RFB-320 whose every score
and box row is chosen by the test.

usage: make_ultraface_model.py SPEC.json OUT.onnx

SPEC: {"rows": N, "classes": 2 or 1, "boxes_first": bool, "rank2": bool,
       "scores": {"row": [values...]}, "boxes": {"row": [4 values]},
       "fill_boxes": [4 values]}
Rows not named score nothing (a background row) and have the fill box, or
an empty one.

The input [1,3,240,320] is pooled to 6400 positions, which a 1x1 convolution
with zero weights turns into C channels of zeros; a constant of the full
shape is added (OpenCV 4.6 cannot broadcast a smaller one), and the result
is laid out as [1,N,C] (or [N,C] for a model whose outputs no detector
reads) after cutting it to N rows.
"""
import json
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

POSITIONS = 6400  # 80 x 80 after pooling 240 x 320 by 3 x 4


def branch(name, channels, rows, values, rank2, nodes, inits):
    const = np.zeros((POSITIONS, channels), dtype=np.float32)
    const[:rows] = values
    # [positions, C] -> [1, C, 80, 80], the layout the Add sees
    laid = const.T.reshape(1, channels, 80, 80)
    inits.append(numpy_helper.from_array(np.zeros((channels, 3, 1, 1), dtype=np.float32), name + "_w"))
    inits.append(numpy_helper.from_array(laid, name + "_c"))
    inits.append(numpy_helper.from_array(np.array([1, POSITIONS, channels], dtype=np.int64), name + "_shape"))
    inits.append(numpy_helper.from_array(np.array([0], dtype=np.int64), name + "_start"))
    inits.append(numpy_helper.from_array(np.array([rows], dtype=np.int64), name + "_end"))
    inits.append(numpy_helper.from_array(np.array([1], dtype=np.int64), name + "_axis"))
    nodes.append(helper.make_node("Conv", ["pooled", name + "_w"], [name + "_z"], kernel_shape=[1, 1]))
    nodes.append(helper.make_node("Add", [name + "_z", name + "_c"], [name + "_a"]))
    nodes.append(helper.make_node("Transpose", [name + "_a"], [name + "_t"], perm=[0, 2, 3, 1]))
    nodes.append(helper.make_node("Reshape", [name + "_t", name + "_shape"], [name + "_r"]))
    out = name if not rank2 else name + "_s"
    nodes.append(helper.make_node("Slice", [name + "_r", name + "_start", name + "_end", name + "_axis"], [out]))
    if rank2:
        inits.append(numpy_helper.from_array(np.array([rows, channels], dtype=np.int64), name + "_flat"))
        nodes.append(helper.make_node("Reshape", [out, name + "_flat"], [name]))
        return helper.make_tensor_value_info(name, TensorProto.FLOAT, [rows, channels])
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, rows, channels])


def main():
    spec = json.load(open(sys.argv[1]))
    rows = spec["rows"]
    classes = spec.get("classes", 2)
    rank2 = spec.get("rank2", False)
    scores = np.zeros((rows, classes), dtype=np.float32)
    if classes == 2:
        scores[:, 0] = 1.0
    else:
        scores[:, 0] = -10.0
    for row, values in spec.get("scores", {}).items():
        scores[int(row)] = values
    boxes = np.zeros((rows, 4), dtype=np.float32)
    if "fill_boxes" in spec:
        boxes[:] = spec["fill_boxes"]
    for row, values in spec.get("boxes", {}).items():
        boxes[int(row)] = values

    nodes = [helper.make_node("AveragePool", ["input"], ["pooled"], kernel_shape=[3, 4], strides=[3, 4])]
    inits = []
    outs = {
        "scores": branch("scores", classes, rows, scores, rank2, nodes, inits),
        "boxes": branch("boxes", 4, rows, boxes, rank2, nodes, inits),
    }
    order = ["boxes", "scores"] if spec.get("boxes_first") else ["scores", "boxes"]
    graph = helper.make_graph(nodes, "ultraface_like",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 240, 320])],
                              [outs[name] for name in order], initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, sys.argv[2])


if __name__ == "__main__":
    main()
