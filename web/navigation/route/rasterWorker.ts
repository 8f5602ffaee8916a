// The worker entry of the raster runner: it answers each request it is posted. This module
// acts when loaded because that is what a worker's entry is for; nothing else imports it.

import { answerRasterRequest, type RasterRequest } from './rasterRunner';

const scope = self as unknown as {
  addEventListener(type: 'message', listener: (e: { data: RasterRequest }) => void): void;
  postMessage(message: unknown): void;
};

scope.addEventListener('message', (e) => {
  void answerRasterRequest(e.data).then((reply) => scope.postMessage(reply));
});
