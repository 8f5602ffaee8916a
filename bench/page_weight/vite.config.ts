// The product's build, recording which modules each chunk holds and their lengths in it before
// minifying (for weigh.mjs and tools/page-weight/by-module.mjs).
import fs from 'node:fs';
import type { Plugin } from 'vite';

import product from '../../web/vite.config';

const record: Plugin = {
  name: 'qb-weight-chunks',
  generateBundle(_options, bundle) {
    const chunks = Object.values(bundle)
      .filter((c) => c.type === 'chunk')
      .map((c) => ({
        file: c.fileName,
        entry: c.isEntry,
        imports: c.imports,
        modules: Object.keys(c.modules),
        sizes: Object.fromEntries(Object.entries(c.modules).map(([id, m]) => [id, m.renderedLength])),
      }));
    fs.writeFileSync(process.env.QB_WEIGHT_CHUNKS!, JSON.stringify(chunks));
  },
};

export default { ...product, plugins: [...(product.plugins ?? []), record] };
