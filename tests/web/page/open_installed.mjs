// Opens an installed copy of the page from the disk (file://) in headless Chromium, gives it a
// PI file and checks that its thumbnail is drawn with no error on the console: what a user of
// the mirelbok-web package does first. Prints "ok ..." or "FAIL ...: why"; exits 1 on failure.
//   node open_installed.mjs INDEX.html PICTURE.pi
import { launch, openPage, waitForGrid } from './harness.mjs';

const [index, picture] = process.argv.slice(2);
const name = 'the installed page opens from file:// and shows a PI picture';
const browser = await launch();
try {
  const { page, log } = await openPage(browser, `file://${index}`);
  const input = await page.$('#file-input');
  await input.uploadFile(picture);
  await waitForGrid(page, 1, 30000);
  const state = await page.$eval('#grid .tile', (t) => t.dataset.state);
  if (state !== 'picture') throw new Error(`the tile says ${state}`);
  if (log.problems.length) throw new Error(log.problems.join('; '));
  console.log(`ok ${name}`);
} catch (error) {
  console.log(`FAIL ${name}: ${error.message}`);
  process.exitCode = 1;
} finally {
  await browser.close();
}
