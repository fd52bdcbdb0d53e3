// Three routes through the client generated from the API document: a public read, a write
// and a page of what was written, each answer read through the document's types.
import { Api } from "./api";

declare const process: { argv: string[]; exit(code: number): never };

async function main(): Promise<void> {
  const [baseUrl, authorization] = process.argv.slice(2);
  const open = new Api({ baseUrl });
  const captcha = await open.auth.authApiCaptcha();
  if (captcha.data.code !== 200 || !captcha.data.data.captcha.startsWith("data:image/png;base64,"))
    throw new Error("captcha: " + JSON.stringify(captcha.data));

  const me = new Api({ baseUrl, baseApiParams: { headers: { Authorization: authorization } } });
  const added = await me.plant.myPlantApiAddPlant({ name: "龟背竹", placement: "窗边" });
  if (added.data.code !== 200) throw new Error("add: " + JSON.stringify(added.data));

  const page = await me.plant.myPlantApiPlantPage({ current: 1, pageSize: 10 });
  const plants = page.data.data.list;
  if (page.data.code !== 200 || page.data.data.total !== 1 || plants[0].name !== "龟背竹")
    throw new Error("page: " + JSON.stringify(page.data));
  console.log(`captcha, plant added, ${plants.length} plant listed`);
}

main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
