// Where the compare view's pictures sit: computations on sizes alone, no
// elements. A point is shared between pictures as a fraction of each
// picture's own width and height, so pictures of any sizes show the same
// part of themselves.
'use strict';
window.veskoCompareFit = (function () {
  // Side by side: the number of columns of `count` frames in a stage of
  // width × height (each frame less `caption` pixels for its caption) that
  // shows a picture of pictureWidth × pictureHeight largest.
  function columnsFor(count, width, height, caption, pictureWidth, pictureHeight) {
    let best = 1;
    let bestScale = 0;
    for (let columns = 1; columns <= count; ++columns) {
      const rows = Math.ceil(count / columns);
      const scale = Math.min(width / columns / pictureWidth, (height / rows - caption) / pictureHeight);
      if (scale > bestScale) {
        bestScale = scale;
        best = columns;
      }
    }
    return best;
  }

  // The scale at which a picture fills a frame (1 for a frame not laid out).
  function fitScale(frameWidth, frameHeight, pictureWidth, pictureHeight) {
    return Math.min(frameWidth / pictureWidth, frameHeight / pictureHeight) || 1;
  }

  // The centre, a fraction of one side, kept where a picture `shown` pixels
  // long on that side covers a frame `frame` pixels long; the middle when
  // the picture is shorter than the frame.
  function clampCentre(centre, frame, shown) {
    const half = frame / (2 * shown);
    return half >= 0.5 ? 0.5 : Math.min(1 - half, Math.max(half, centre));
  }

  // The centre after a zoom from `before` to `after` pixels for one side of
  // the picture that keeps in place the point `offset` pixels from the
  // frame's middle.
  function centreAfterZoom(centre, offset, before, after) {
    return centre + offset / before - offset / after;
  }

  // The width and height to map a picture through: the given ones, swapped
  // when the image is shown turned by its EXIF tag, the image's own when
  // its shape is another.
  function shapeOf(width, height, naturalWidth, naturalHeight) {
    if (!naturalWidth || !naturalHeight) return [width, height];
    const shape = naturalWidth / naturalHeight;
    const near = (a, b) => Math.abs(a - b) <= 0.02 * Math.max(a, b);
    if (near(shape, width / height)) return [width, height];
    if (near(shape, height / width)) return [height, width];
    return [naturalWidth, naturalHeight];
  }

  // The size two images ([width, height] each) are scaled to for their
  // difference: the smaller one's, its longer side at most `longest`.
  function differenceSize(a, b, longest) {
    const small = a[0] * a[1] <= b[0] * b[1] ? a : b;
    const shrink = Math.min(1, longest / Math.max(small[0], small[1]));
    return [Math.max(1, Math.round(small[0] * shrink)), Math.max(1, Math.round(small[1] * shrink))];
  }

  return { columnsFor, fitScale, clampCentre, centreAfterZoom, shapeOf, differenceSize };
})();
